// Helpers for package tests: the shared scratch folders and file I/O, and zip archives written
// by Python's zipfile module (an outside zip tool, not ours).
#pragma once

#include "fenwix/core/RC4.h"
#include "fenwix/package/PackageConfig.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace PackageTest {

namespace fs = std::filesystem;

// Scratch folders and whole files come from the shared test support.
using TestSupport::ReadFile;
using TestSupport::ScratchDir;
using TestSupport::Snapshot;
using TestSupport::WriteFile;

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Runs a Python script; `out` is bound to the output path inside it.
inline void RunPython(const std::string& script, const fs::path& scratch) {
    fs::path file = scratch / "make_zip.py";
    WriteFile(file, script);
    std::string command = "python3 '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 failed for\n" << script;
}

// Enciphers a plain zip as the package `packageName` would be, into `packageDir`.
inline void InstallAsPackage(const fs::path& zipFile, const fs::path& packageDir, const std::string& packageName) {
    std::string bytes = ReadFile(zipFile);
    std::string key = Fenwix::Package::PackageConfig::PackagePassword(packageName);
    Fenwix::Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    rc4.XORKeyStream(data, data);
    WriteFile(packageDir / packageName, std::string(data.begin(), data.end()));
}

} // namespace PackageTest
