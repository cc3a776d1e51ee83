// fenwix content build | keygen | update | ls: content sets for the engine's content system
// (docs/CONTENT.md). Exit status 0 on success, 1 with the error text, 2 for usage errors.
#include "Command.h"
#include "ContentCommand.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/content/ContentBuilder.h"
#include "fenwix/engine/content/ContentSigning.h"
#include "fenwix/engine/content/ResourceLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace FenwixTool;
namespace fs = std::filesystem;

// Builds, signs, lists and updates content sets from the command line. All four subcommands write
// their options into one shared ContentArgs, and after parsing the function returned at
// registration sees which subcommand was given and calls its handler. Build, Keygen and Ls do
// their work here, while update only turns its arguments into ContentUpdateOptions and hands them
// to RunContentUpdate. Keygen's files fit the other commands: the private key is what build signs
// with, and the public one is what update reads.
struct ContentArgs {
    std::string source, output, remoteUrl, signingKey;
    std::string privatePath, publicPath;
    std::string catalogUrl, cache, publicKey;
    int stallTimeout = 15;
    bool quiet = false;
    int fps = 0;
    std::string dir;
};

// Takes white space off both ends, so the newline Keygen puts after the public key does not become
// part of it. Text of nothing but white space becomes empty. The casts are needed because isspace
// is undefined for negative char values.
std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
    return s;
}

// The signing key is read before the build starts, so an unreadable key file ends the command
// before any output is made. Without a key the catalog is built unsigned, and the last line
// printed says so.
int Build(const ContentArgs& args) {
    Engine::ContentBuildOptions options;
    options.source = args.source;
    options.output = args.output;
    options.remoteUrl = args.remoteUrl;
    if (!args.signingKey.empty()) {
        std::string error;
        auto pem = Base::ReadWholeText(args.signingKey, &error);
        if (!pem) {
            std::fprintf(stderr, "fenwix content build: %s\n", error.c_str());
            return 1;
        }
        options.signingKeyPem = *pem;
    }
    auto result = Engine::BuildContent(options);
    for (const auto& file : result.files) std::printf("%s\n", file.c_str());
    std::printf("catalog %s%s\n", result.catalogHash.c_str(), options.signingKeyPem.empty() ? " (not signed)" : " (signed)");
    return 0;
}

// The private key is written under a temporary name and renamed when complete, then the public key
// follows. If only the public file fails, the status is 1 but the new private key is already in
// place.
int Keygen(const ContentArgs& args) {
    auto pair = Engine::ContentSigning::GenerateKeyPair();
    // The private half is made by us alone and readable by its owner only.
    int fd = Base::CreateFileExclusively(args.privatePath + ".tmp", 0600);
    // The temporary file is not removed here, since this run did not create it.
    if (fd < 0) {
        std::fprintf(stderr, "fenwix content keygen: cannot write %s\n", args.privatePath.c_str());
        return 1;
    }
    // fchmod sets the exact mode whatever the umask is. The key is written only if that worked,
    // and a short write counts as a failure.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, pair.privatePem.data(), pair.privatePem.size()) == static_cast<ssize_t>(pair.privatePem.size());
    // close stands first so that it runs even when ok is already false; the other way round a
    // failed write would leave the descriptor open. An error reported only at closing also fails
    // the command.
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    // Both names are in the same folder, so the rename replaces an older key in one step and a
    // reader never finds half a key.
    if (ok) fs::rename(args.privatePath + ".tmp", args.privatePath, ec);
    if (!ok || ec) {
        // The outcome is already decided here, so ec can be reused; an error in the removal is
        // ignored.
        fs::remove(args.privatePath + ".tmp", ec);
        std::fprintf(stderr, "fenwix content keygen: cannot write %s\n", args.privatePath.c_str());
        return 1;
    }
    if (auto err = Base::WriteFileAtomically(args.publicPath, pair.publicHex + "\n"); !err.empty()) {
        std::fprintf(stderr, "fenwix content keygen: %s\n", err.c_str());
        return 1;
    }
    std::printf("public key %s\n", pair.publicHex.c_str());
    return 0;
}

// Prints the catalog, then its bundles with the state of their files, then its assets. Returns 1
// when the catalog cannot be read or a bundle is damaged; a bundle that is merely absent does not
// change the status.
int Ls(const ContentArgs& args) {
    std::string error;
    auto json = Base::ReadWholeText((fs::path(args.dir) / "catalog.json").string(), &error);
    if (!json) {
        std::fprintf(stderr, "fenwix content ls: %s\n", error.c_str());
        return 1;
    }
    auto locator = Engine::ParseCatalog(*json, args.dir);
    std::printf("catalog %s, %s, %zu keys\n", locator->LocatorId().c_str(), locator->Hash().c_str(), locator->Keys().size());
    int bad = 0;
    for (const auto& bundle : locator->Bundles()) {
        // A build folder holds bundles by file name, a cache by digest.
        std::string file = fs::path(bundle->internalId).filename().string();
        std::string status = "not here";
        // The first name that can be read decides: a damaged file under the bundle's own name is
        // reported even if a good copy lies under the digest. When neither can be read, the status
        // stays "not here".
        for (const auto& name : {file, bundle->data->sha256 + ".bundle"}) {
            auto bytes = Base::ReadWholeText((fs::path(args.dir) / name).string());
            if (!bytes) continue;
            // The sizes are compared first, so a file of the wrong length is rejected without
            // being hashed.
            bool good = bytes->size() == bundle->data->size &&
                        Engine::ContentSigning::Sha256Hex(*bytes) == bundle->data->sha256;
            status = good ? "verified" : "DAMAGED";
            bad += good ? 0 : 1;
            break;
        }
        std::printf("bundle %-32s %10llu  %s  %s  %s\n", bundle->primaryKey.c_str(),
                    static_cast<unsigned long long>(bundle->data->size), bundle->data->sha256.substr(0, 16).c_str(),
                    status.c_str(), bundle->internalId.c_str());
    }
    for (const auto& key : locator->Keys()) {
        std::vector<Engine::ResourceLocationPtr> locations;
        locator->Locate(key, locations);
        for (const auto& loc : locations) {
            // An asset can also be found under keys other than its primary one. Printing it only
            // under its primary key keeps it from being listed again for each of the others.
            if (loc->IsBundle() || loc->primaryKey != key) continue;
            std::string labels;
            // Joined with commas and none in front: "a" and "b" give "a,b".
            for (const auto& l : loc->labels) labels += (labels.empty() ? "" : ",") + l;
            // The first dependency is printed as the bundle that holds the asset, so each asset
            // location must have at least one. The type name is copied into a string because %s
            // needs a terminated one.
            std::printf("asset  %-32s %-7s %s:%s%s%s\n", key.c_str(), std::string(Engine::ResourceTypeName(loc->resourceType)).c_str(),
                        loc->dependencies.front()->primaryKey.c_str(), loc->internalId.c_str(),
                        labels.empty() ? "" : "  labels ", labels.c_str());
        }
    }
    return bad ? 1 : 0;
}

// The parser fills args only after this function has returned, so the options and the returned
// function share it through the shared pointer.
const RegisterCommand registered(60, [](CLI::App& app) -> std::function<int()> {
    auto args = std::make_shared<ContentArgs>();
    auto* cmd = app.add_subcommand("content", "Build, sign, check and update content sets (catalogs and bundles)");
    cmd->require_subcommand(1);

    auto* build = cmd->add_subcommand("build", "Build bundles and catalog.json/.hash/.sig from a described folder");
    build->add_option("SRC", args->source, "Folder with content.json")->required();
    build->add_option("OUT", args->output, "Output folder")->required();
    build->add_option("--remote-url", args->remoteUrl, "URL the remote bundles and the catalog are published at")->required();
    build->add_option("--signing-key", args->signingKey, "Ed25519 private key (PEM) that signs the catalog");

    auto* keygen = cmd->add_subcommand("keygen", "Make an Ed25519 key pair for signing catalogs");
    keygen->add_option("PRIVATE", args->privatePath, "Private key file to write (PEM, mode 0600)")->required();
    keygen->add_option("PUBLIC", args->publicPath, "Public key file to write (64 hex digits)")->required();

    auto* update = cmd->add_subcommand("update", "Bring a content cache up to date from a published catalog");
    update->add_option("CATALOG_URL", args->catalogUrl, "URL of catalog.json")->required();
    update->add_option("--cache", args->cache, "Cache folder")->required();
    update->add_option("--public-key", args->publicKey, "Public key file (default: the build's)");
    update->add_option("--stall-timeout", args->stallTimeout, "Seconds without data after which a download fails")
        ->capture_default_str();
    update->add_flag("--quiet", args->quiet, "No progress bar");
    update->add_option("--fps", args->fps, "Target frame rate of the headless player; 0 (the default) runs uncapped")
        ->capture_default_str();

    auto* ls = cmd->add_subcommand("ls", "List a catalog's bundles and assets, and check the bundles beside it");
    ls->add_option("DIR", args->dir, "Build output or cache folder holding catalog.json")->required();

    // The subcommand pointers belong to app, which therefore has to be alive when this runs.
    return [args, build, keygen, update, ls]() -> int {
        if (build->parsed()) return Build(*args);
        if (keygen->parsed()) return Keygen(*args);
        if (update->parsed()) {
            ContentUpdateOptions options;
            options.catalogUrl = args->catalogUrl;
            options.cache = args->cache;
            options.stallTimeout = args->stallTimeout;
            options.quiet = args->quiet;
            // A negative rate is treated as 0, so --fps -5 runs uncapped.
            options.fps = std::max(0, args->fps);
            // Without --public-key the options keep their defaults, and publicKeyGiven is set only
            // once a file has been read. An empty file therefore still counts as a given key, not
            // as a request for the default.
            if (!args->publicKey.empty()) {
                std::string error;
                auto text = Base::ReadWholeText(args->publicKey, &error);
                if (!text) {
                    std::fprintf(stderr, "fenwix content update: %s\n", error.c_str());
                    return 1;
                }
                options.publicKey = Trimmed(*text);
                options.publicKeyGiven = true;
            }
            return RunContentUpdate(options);
        }
        if (ls->parsed()) return Ls(*args);
        return 2;
    };
});

} // namespace
