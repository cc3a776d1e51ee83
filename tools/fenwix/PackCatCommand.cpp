// fenwix cat ROOT LOGICAL_PATH: one file's bytes on standard output.
#include "Command.h"
#include "PackShared.h"

#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using namespace FenwixTool;

struct CatArgs {
    std::string root;
    std::string path;
    Pack::SaltOptions salt;
};

// PackageLoader is configured through static state, so the root and the manifest must be in place
// before ReadAllBytes. Only file bytes go to stdout; errors go to stderr.
int Run(const CatArgs& args) {
    using namespace Fenwix::Package;
    args.salt.Apply(args.root);
    PackageLoader::SetPackageRoot(Pack::PackageDir(args.root));
    // With the manifest set, a package that does not match it is reported on the way.
    std::error_code ec;
    // The manifest is optional here: without one the file is still looked up and written.
    if (std::filesystem::exists(Pack::ManifestPath(args.root), ec)) {
        PackageLoader::PackageManifest = PackageManifest::Load(Pack::ManifestPath(args.root));
    }
    auto bytes = PackageLoader::ReadAllBytes(args.path);
    // Null means the file was not found. An existing empty file gives an empty buffer instead,
    // writes nothing and exits with 0.
    if (!bytes) {
        std::fprintf(stderr, "fenwix cat: %s: not found in %s (package %s)\n", args.path.c_str(), args.root.c_str(),
                     PackageLoader::ResolvePackage(args.path).c_str());
        return 1;
    }
    if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size()) {
        std::fprintf(stderr, "fenwix cat: cannot write to standard output\n");
        return 1;
    }
    // fwrite may only have filled the buffer, so a full disk can show up as late as this flush and
    // must still give exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const RegisterCommand registered(11, [](CLI::App& app) -> std::function<int()> {
    // Shared with the returned action, because the option fields are filled during parsing, after
    // this lambda has ended.
    auto args = std::make_shared<CatArgs>();
    auto* cmd = app.add_subcommand("cat", "Write one file of a package set to standard output");
    cmd->add_option("ROOT", args->root, "Folder holding Packages.manifest and Packages/")->required()->check(CLI::ExistingDirectory);
    cmd->add_option("LOGICAL_PATH", args->path, "The file's logical path, e.g. Locales/en.json")->required();
    args->salt.Add(*cmd, false);
    return [args] { return Run(*args); };
});

} // namespace
