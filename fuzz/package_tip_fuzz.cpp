// A locale's tip text is data a translator wrote: whatever it holds, formatting a tip must
// give a text and never throw (a failing tip would end the extraction or update routine).
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/PackageTips.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace Fenwix;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Package::PackageTips::SetLookup([&](std::string_view) { return std::optional<std::string>(text); });
    const std::string url = "http://127.0.0.1/Packages/x", error = "Request timeout";
    const FormatArg args[] = {FormatArg(url), FormatArg(error)};
    try {
        (void)Package::Detail::FormatTip("DownloadFileFail", "Download {0} failed: {1}", args);
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
