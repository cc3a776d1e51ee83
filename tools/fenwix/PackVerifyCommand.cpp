// fenwix verify ROOT: every listed package present and matching its digest, or exit 1.
#include "Command.h"
#include "PackShared.h"

#include "fenwix/base/File.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageWriter.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using namespace FenwixTool;
namespace fs = std::filesystem;

struct VerifyArgs {
    std::string root;
    bool deep = false;
    Pack::SaltOptions salt;
};

// Collects problems instead of stopping at the first, so one run reports on the whole manifest. A
// manifest that cannot be loaded, or a salt that cannot be made, throws out of here before any
// package is checked.
int Run(const VerifyArgs& args) {
    using namespace Fenwix;
    using namespace Fenwix::Package;
    const std::string manifestPath = Pack::ManifestPath(args.root);
    const PackageManifest manifest = PackageManifest::Load(manifestPath);
    // The salt must be set before the loop, since LookInside deciphers with it. A plain verify
    // compares digests only and needs no salt.
    if (args.deep) {
        args.salt.Apply(args.root);
    }
    int problems = 0;
    auto problem = [&](const std::string& text) {
        std::fprintf(stderr, "fenwix verify: %s\n", text.c_str());
        ++problems;
    };

    // The digest file travels with the manifest; when present it must describe it.
    const std::string hashPath = manifestPath + ".hash";
    std::error_code ec;
    if (fs::exists(hashPath, ec)) {
        // A hash file that gives no text is compared as empty and so counts as a mismatch, not as
        // absent.
        if (Base::ReadWholeText(hashPath).value_or("") != Hash::FileMD5(manifestPath)) {
            problem("Packages.manifest.hash does not match Packages.manifest");
        }
    }
    // A list that is absent is a problem; one that is present but empty passes with 0 packages
    // verified.
    if (!manifest.PackageHash) {
        problem("the manifest lists no packages (no PackageHash)");
    }
    size_t checked = 0;
    const std::string dir = Pack::PackageDir(args.root);
    if (manifest.PackageHash) {
        for (const auto& [name, digest] : *manifest.PackageHash) {
            // Tested before the name is joined to the folder, because joining an absolute path
            // would replace the folder altogether.
            if (!PackageWriter::IsPackageFileName(name)) {
                problem("invalid package name '" + name + "' (not opened)");
                continue;
            }
            const std::string file = (fs::path(dir) / name).string();
            // With an error code given, a failed lookup returns false instead of throwing, and the
            // package is reported as missing.
            if (!fs::is_regular_file(file, ec)) {
                problem("missing package " + name);
                continue;
            }
            // No package is ever empty: even a zip of nothing holds its end record.
            if (fs::file_size(file, ec) == 0 && !ec) {
                problem("empty package " + name + " (0 bytes)");
                continue;
            }
            // A size that could not be read also gets this far; reading the file for its digest
            // then decides.
            std::string found;
            try {
                found = Hash::FileMD5(file);
            } catch (const std::exception& e) {
                problem("unreadable package " + name + ": " + e.what());
                continue;
            }
            if (found != digest) {
                problem("mismatching package " + name + ": manifest " + digest + ", file " + found);
                continue;
            }
            // Reached only when the digest matched, so a failure here means that the very bytes
            // the manifest lists do not open or read with this salt.
            if (args.deep) {
                Pack::PackageLook look = Pack::LookInside(file, name, true);
                if (!look.error.empty()) {
                    problem("damaged package " + name + ": " + look.error);
                    continue;
                }
            }
            // Each failed check skips this line, so the count printed on success equals the number
            // of listed packages.
            ++checked;
        }
    }
    if (problems > 0) {
        std::fprintf(stderr, "fenwix verify: %d problem(s) in %s\n", problems, args.root.c_str());
        return 1;
    }
    std::printf("%zu packages verified in %s\n", checked, args.root.c_str());
    return 0;
}

// The parser writes into the fields of args after this function has returned. The returned
// callback shares ownership, which keeps them alive until Run has used them.
const RegisterCommand registered(13, [](CLI::App& app) -> std::function<int()> {
    auto args = std::make_shared<VerifyArgs>();
    auto* cmd = app.add_subcommand("verify", "Check that every package of the manifest is present and matches its digest");
    cmd->add_option("ROOT", args->root, "Folder holding Packages.manifest and Packages/")->required()->check(CLI::ExistingDirectory);
    cmd->add_flag("--deep", args->deep, "Also decipher every package and read every entry (needs the salt)");
    args->salt.Add(*cmd, false);
    return [args] { return Run(*args); };
});

} // namespace
