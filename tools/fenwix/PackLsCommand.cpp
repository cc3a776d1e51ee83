// fenwix ls ROOT: each package with its entry count, sizes and whether it matches the manifest.
#include "Command.h"
#include "PackShared.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using namespace FenwixTool;
namespace fs = std::filesystem;

struct LsArgs {
    std::string root;
    Pack::SaltOptions salt;
};

// Takes text for every column so that the heading and the dashes for unknown values share one
// layout. Widths are minimums: a name over 40 characters shifts its row but is not cut. Status
// comes last because its length is open.
void Row(const std::string& name, const std::string& files, const std::string& stored, const std::string& unpacked,
         const std::string& status) {
    std::printf("%-40s  %7s  %10s  %10s  %s\n", name.c_str(), files.c_str(), stored.c_str(), unpacked.c_str(),
                status.c_str());
}

// Prints the manifest's packages first, then package files found on disk that it does not list.
// Problems with single packages appear only in their rows; the exit code stays 0.
int Run(const LsArgs& args) {
    using namespace Fenwix;
    using namespace Fenwix::Package;
    const PackageManifest manifest = PackageManifest::Load(Pack::ManifestPath(args.root));
    args.salt.Apply(args.root);
    std::printf("manifest: AppVersion %s, Version %s, %zu packages\n", manifest.AppVersion.c_str(),
                manifest.Version.c_str(), manifest.PackageHash ? manifest.PackageHash->size() : 0);
    Row("PACKAGE", "FILES", "STORED", "UNPACKED", "STATUS");

    const std::string dir = Pack::PackageDir(args.root);
    std::vector<std::string> listed;
    // A null expected digest marks a file that was found on disk but is not in the manifest.
    auto show = [&](const std::string& name, const std::string* expected) {
        // Checked before the name becomes part of a path, since joining an absolute name with /
        // would discard dir.
        if (!PackageWriter::IsPackageFileName(name)) {
            Row(name, "-", "-", "-", "invalid package name, not opened");
            return;
        }
        const std::string file = (fs::path(dir) / name).string();
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            Row(name, "-", "-", "-", "missing");
            return;
        }
        std::string status;
        // A file that cannot be hashed gets the error as its status, so the remaining packages are
        // still listed.
        try {
            const std::string digest = Hash::FileMD5(file);
            status = expected == nullptr ? "not in the manifest" : *expected == digest ? "ok" : "digest mismatch";
        } catch (const std::exception& e) {
            status = e.what();
        }
        // Looks inside even after a digest mismatch, so a row can carry both findings, as in
        // "digest mismatch; " followed by the error. If the package did not open, its entry count
        // and unpacked size become dashes, while the stored size still comes from the file system.
        Pack::PackageLook look = Pack::LookInside(file, name, false);
        if (!look.error.empty()) status += "; " + look.error;
        Row(name, look.opened ? std::to_string(look.files) : "-", Pack::HumanSize(fs::file_size(file, ec)),
            look.opened ? Pack::HumanSize(look.unpacked) : "-", status);
    };
    if (manifest.PackageHash) {
        for (const auto& [name, digest] : *manifest.PackageHash) {
            listed.push_back(name);
            show(name, &digest);
        }
    }
    std::error_code ec;
    std::vector<std::string> extra;
    // A missing package folder is not an error here: the listed packages have already been shown
    // as missing.
    if (fs::is_directory(dir, ec)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            // Files whose names are not package names are left out of the listing without a row.
            if (entry.is_regular_file() && PackageWriter::IsPackageFileName(name) &&
                std::find(listed.begin(), listed.end(), name) == listed.end()) {
                extra.push_back(name);
            }
        }
    }
    // Directory iteration has no defined order, so sorting keeps the output the same from run to
    // run.
    std::sort(extra.begin(), extra.end());
    for (const auto& name : extra) show(name, nullptr);
    return 0;
}

const RegisterCommand registered(12, [](CLI::App& app) -> std::function<int()> {
    auto args = std::make_shared<LsArgs>();
    auto* cmd = app.add_subcommand("ls", "List the packages of a package set with entry counts, sizes and status");
    // Only ROOT itself must exist at parse time; the manifest is needed later, when Run loads it.
    cmd->add_option("ROOT", args->root, "Folder holding Packages.manifest and Packages/")->required()->check(CLI::ExistingDirectory);
    args->salt.Add(*cmd, false);
    return [args] { return Run(*args); };
});

} // namespace
