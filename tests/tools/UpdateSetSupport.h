// Package sets for the `fenwix update` tests, all of app version 1.0.3: the built-in set in
// <dir>/streaming, the served one below <dir>/server/Update/Tav/1.0.3, the tool's kept set in
// <dir>/persistent.
#pragma once

#include "support/Files.h"

#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace UpdateToolTest {

// `fenwix update` on the sets in `dir`, with `extra` after the common options.
inline std::vector<std::string> UpdateArgs(const std::filesystem::path& dir, const std::string& timeout,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"update", "--streaming", (dir / "streaming").string(), "--persistent",
                                     (dir / "persistent").string(), "--app-version", "1.0.3", "--timeout", timeout};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A built-in set of one locale file and a served update that changes it and adds a file.
class TwoSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        using Fenwix::Package::PackageConfig;
        using Fenwix::Package::PackageWriter;
        using TestSupport::WriteFile;
        dir_ = scratch_.path();
        PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");
        WriteFile(dir_ / "v1/Locales/en.json", R"({"Hello": "first"})");
        WriteFile(dir_ / "v2/Locales/en.json", R"({"Hello": "second"})");
        WriteFile(dir_ / "v2/Data/new.txt", "added in the second set");
        PackageWriter::PackFolder((dir_ / "v1").string(), (dir_ / "streaming").string(), "1.0.3", "1.0.3.1");
        PackageWriter::PackFolder((dir_ / "v2").string(), (dir_ / "server/Update/Tav/1.0.3").string(), "1.0.3",
                                  "1.0.3.2");
    }

    // The served set as the tool should keep it (the manifest hash file is only fetched).
    std::map<std::string, std::string> Served() const {
        auto files = TestSupport::Snapshot(dir_ / "server/Update/Tav/1.0.3");
        files.erase("Packages.manifest.hash");
        return files;
    }
    // The package files the tool kept (not the replaced ones it left in the trash to free).
    std::map<std::string, std::string> Kept() const {
        std::map<std::string, std::string> files;
        for (auto& [path, content] : TestSupport::Snapshot(dir_ / "persistent")) {
            if (path.rfind("Packages", 0) == 0 && path.rfind("Packages.trash/", 0) != 0) files[path] = content;
        }
        return files;
    }

    TestSupport::ScratchDir scratch_;
    std::filesystem::path dir_;
};

} // namespace UpdateToolTest
