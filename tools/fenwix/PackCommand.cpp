// fenwix pack SRC ROOT: every file below SRC becomes a package entry.
#include "Command.h"
#include "PackShared.h"

#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageWriter.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <memory>

namespace {

using namespace FenwixTool;

struct PackArgs {
    std::string source;
    std::string root;
    std::string packageVersion;
    // hardware_concurrency may return 0 when the count is unknown; max raises that to one job.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    int level = Fenwix::Package::PackageCodec::kDefaultDeflateLevel;
    Pack::SaltOptions salt;
};

// The package set's own version defaults to the application version with a fourth part, as
// the shell's PackageConfig::Version does; a four-part application version is used as is.
std::string DefaultPackageVersion(const std::string& appVersion) {
    size_t dots = 0;
    for (char c : appVersion) dots += c == '.';
    return dots >= 3 ? appVersion : appVersion + ".1";
}

// Salt and deflate level are set before PackFolder runs, because they are not among its arguments.
// An explicit --package-version is taken as given, without the four-part rule.
int Run(const PackArgs& args) {
    using namespace Fenwix::Package;
    args.salt.Apply(args.root);
    const std::string packageVersion =
        args.packageVersion.empty() ? DefaultPackageVersion(args.salt.appVersion) : args.packageVersion;
    // The level changes the compressed bytes and with them the package digests, so two runs match
    // only if they use the same level.
    PackageCodec::SetDeflateLevel(args.level);
    PackageWriter::PackResult result;
    {
        // The inner block ends the progress line's life before the summary is printed, which is
        // why result is declared outside it.
        Pack::ProgressLine progress("packing");
        result = PackageWriter::PackFolder(args.source, args.root, args.salt.appVersion, packageVersion,
                                           [&](size_t done, size_t total) { progress.Update(done, total); },
                                           args.jobs);
    }
    // Dereferencing PackageHash relies on PackFolder returning a manifest that has it set.
    std::printf("packed %zu files (%s) into %zu packages (%s) in %s, version %s\n", result.fileCount,
                Pack::HumanSize(result.inputBytes).c_str(), result.manifest.PackageHash->size(),
                Pack::HumanSize(result.packageBytes).c_str(), args.root.c_str(), packageVersion.c_str());
    return 0;
}

const RegisterCommand registered(10, [](CLI::App& app) -> std::function<int()> {
    auto args = std::make_shared<PackArgs>();
    auto* cmd = app.add_subcommand("pack", "Pack every file of a folder into a package set (packages, manifest, digest)");
    cmd->add_option("SRC", args->source, "Folder whose files become the entries")->required()->check(CLI::ExistingDirectory);
    // Unlike SRC, the output folder need not exist when the options are parsed.
    cmd->add_option("ROOT", args->root, "Output folder: Packages/, Packages.manifest, Packages.manifest.hash")->required();
    cmd->add_option("--package-version", args->packageVersion, "Version of the package set (default: app version + .1)");
    // The range uses unsigned bounds to match the field's type; 0 is refused, so at least one
    // worker is asked for.
    cmd->add_option("--jobs,-j", args->jobs, "Packages built at once (the output does not depend on it)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 256u));
    cmd->add_option("--level", args->level, "Deflate level, 1 (fastest) to 9 (smallest); part of the output")
        ->capture_default_str()
        ->check(CLI::Range(1, 9));
    args->salt.Add(*cmd, true);
    return [args] { return Run(*args); };
});

} // namespace
