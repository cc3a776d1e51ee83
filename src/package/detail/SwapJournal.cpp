#include "fenwix/package/detail/SwapJournal.h"

#include "fenwix/base/File.h"
#include "fenwix/core/Log.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/PackageUpdater.h"
#include "fenwix/package/PackageWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Fenwix::Package::Detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "fenwix-swap 1\n";
constexpr std::string_view kRemove = "remove ";
constexpr std::string_view kRename = "rename ";
constexpr std::string_view kManifest = "manifest\n";
constexpr std::string_view kEnd = "end\n";

struct FaultPoint {
    std::string name;
    int count = 0;
    std::map<std::string, int, std::less<>> passed;
};

FaultPoint& Fault() {
    static FaultPoint point;
    return point;
}

// Removes every name in the open folder `dir` (then closes it). Names only: a link in there is
// removed, never followed, and a folder is left.
void EmptyFolder(int dir) {
    std::vector<std::string> names;
    const int listing = ::dup(dir);
    if (DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        try {
            while (const dirent* entry = ::readdir(folder)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") {
                    names.emplace_back(name);
                }
            }
        } catch (const std::exception&) {
            // Out of memory: what was listed goes now, the rest at a later start.
        }
        ::closedir(folder);
    } else if (listing >= 0) {
        ::close(listing);
    }
    for (const std::string& name : names) {
        (void)::unlinkat(dir, name.c_str(), 0);
    }
    ::close(dir);
}

// One sweep of the trash at a time, joined when the process exits: the blocks it frees are
// then free when the process is gone, and a test sees the folder empty after a run.
class TrashSweeper {
public:
    ~TrashSweeper() { Join(); }
    void Start(int dir) {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            thread_.join();
        }
        try {
            thread_ = std::thread([dir] { EmptyFolder(dir); });
        } catch (const std::exception&) {
            ::close(dir); // no thread: left for a later start
        }
    }
    void Join() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::mutex mutex_;
    std::thread thread_;
};

TrashSweeper& Sweeper() {
    static TrashSweeper sweeper;
    return sweeper;
}

// The removals, renames and manifest write of a swap; the journal is already on disk. Each
// step is safe to repeat, so a start that finds the journal runs them again from the top.
std::string Apply(const SwapJournal& journal, const std::string& persistent, const std::string& packageDir,
                  bool& packagesSwapped, RetiredFiles& retired) {
    for (const std::string& name : journal.removed) {
        PassFaultPoint("before-remove");
        std::error_code ec;
        fs::remove(JoinPath(packageDir, name), ec);
        if (ec) {
            // A package left behind is not listed, so no reader uses it.
            Log::Error("Remove package " + name + " failed: " + ec.message());
        }
        PassFaultPoint("after-remove");
    }
    for (const std::string& name : journal.renamed) {
        const std::string live = JoinPath(packageDir, name);
        const std::string temp = live + PackageUpdater::kTempExtension;
        std::error_code ec;
        if (!fs::exists(temp, ec)) {
            // Renamed before the kill; the live name must hold it now.
            if (!fs::is_regular_file(live, ec)) {
                return "swap in " + name + ": neither " + temp + " nor the package is there";
            }
            continue;
        }
        PassFaultPoint("before-rename");
        // rename() replaces the live file in one step: a reader or a crash sees the old
        // package or the new one, never neither.
        fs::rename(temp, live, ec);
        if (ec) {
            return "swap in " + name + ": " + ec.message();
        }
        PassFaultPoint("after-rename");
    }
    packagesSwapped = true;
    if (journal.manifest) {
        PassFaultPoint("before-manifest");
        retired.Hold(JoinPath(persistent, PackageConfig::PackageManifest));
        // No fsync: on ext4 it would also force out every package just swapped in, stalling
        // the frame; the journal, synced, already holds these bytes.
        if (std::string why = Base::WriteFileAtomically(JoinPath(persistent, PackageConfig::PackageManifest),
                                                        *journal.manifest);
            !why.empty()) {
            return why;
        }
        PassFaultPoint("after-manifest");
    }
    PassFaultPoint("before-journal-remove");
    const std::string journalPath = JoinPath(persistent, SwapJournal::kFileName);
    retired.Hold(journalPath);
    std::error_code ec;
    fs::remove(journalPath, ec);
    if (ec) {
        return "cannot remove the swap journal: " + ec.message();
    }
    PassFaultPoint("after-journal-remove");
    return {};
}

} // namespace

std::string SwapJournal::Serialize() const {
    std::string out(kHeader);
    for (const auto& name : removed) out.append(kRemove).append(name).append("\n");
    for (const auto& name : renamed) out.append(kRename).append(name).append("\n");
    if (manifest) {
        out.append(kManifest).append(std::to_string(manifest->size())).append("\n").append(*manifest).append("\n");
    }
    out.append(kEnd);
    return out;
}

std::optional<SwapJournal> SwapJournal::Parse(std::string_view text) {
    if (!text.starts_with(kHeader)) return std::nullopt;
    text.remove_prefix(kHeader.size());
    SwapJournal journal;
    while (!text.empty()) {
        if (text == kEnd) return journal;
        const size_t lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, lineEnd + 1);
        text.remove_prefix(lineEnd + 1);
        if (line == kManifest) {
            const size_t sizeEnd = text.find('\n');
            if (sizeEnd == std::string_view::npos || sizeEnd == 0 || sizeEnd > 12) return std::nullopt;
            size_t size = 0;
            for (char c : text.substr(0, sizeEnd)) {
                if (c < '0' || c > '9') return std::nullopt;
                size = size * 10 + static_cast<size_t>(c - '0');
            }
            text.remove_prefix(sizeEnd + 1);
            if (text.size() < size + 1 || text[size] != '\n') return std::nullopt;
            journal.manifest = std::string(text.substr(0, size));
            text.remove_prefix(size + 1);
            continue;
        }
        const std::string_view body = line.substr(0, line.size() - 1);
        std::vector<std::string>* list = body.starts_with(kRemove)   ? &journal.removed
                                         : body.starts_with(kRename) ? &journal.renamed
                                                                     : nullptr;
        if (list == nullptr) return std::nullopt;
        // Names become paths: only package file names, which cannot leave Packages/.
        std::string name(body.substr(kRemove.size()));
        if (!PackageWriter::IsPackageFileName(name)) return std::nullopt;
        list->push_back(std::move(name));
    }
    return std::nullopt;  // no end line: not a whole journal
}

std::string RunSwap(const SwapJournal& journal, const std::string& persistent, const std::string& packageDir,
                    bool& packagesSwapped, RetiredFiles& retired) {
    packagesSwapped = false;
    if (journal.removed.empty() && journal.renamed.empty() && !journal.manifest) {
        // Nothing changes (the set was current): no journal, and no sync.
        packagesSwapped = true;
        return {};
    }
    retired.HoldPackages(journal, packageDir, persistent);
    PassFaultPoint("before-journal");
    Base::AtomicWrite synced;
    synced.fsync = true;
    if (std::string why = Base::WriteFileAtomically(JoinPath(persistent, SwapJournal::kFileName), journal.Serialize(),
                                                    synced);
        !why.empty()) {
        return why;  // nothing is touched yet: the old set stays whole
    }
    PassFaultPoint("after-journal");
    return Apply(journal, persistent, packageDir, packagesSwapped, retired);
}

bool FinishInterruptedSwap(const std::string& persistent, const std::string& packageDir) {
    const std::string path = JoinPath(persistent, SwapJournal::kFileName);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return true;
    }
    std::string why;
    std::optional<std::string> text = Base::ReadWholeText(path, &why);
    std::optional<SwapJournal> journal = text ? SwapJournal::Parse(*text) : std::nullopt;
    if (!journal) {
        Log::Error("Finish the interrupted package swap failed: " + (why.empty() ? path + " does not read" : why));
        return false;
    }
    Log::Info("Finish the interrupted package swap");
    bool packagesSwapped = false;
    RetiredFiles retired;
    retired.HoldPackages(*journal, packageDir, persistent);
    why = Apply(*journal, persistent, packageDir, packagesSwapped, retired);
    for (const std::string& name : journal->renamed) {
        PackageLoader::Reset(name);
    }
    if (!why.empty()) {
        Log::Error("Finish the interrupted package swap failed: " + why);
        return false;
    }
    return true;
}

RetiredFiles::~RetiredFiles() { Release(); }

void RetiredFiles::Hold(const std::string& path) {
#ifdef O_PATH
    constexpr int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC; // a hold only: no read right needed
#else
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
#endif
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0) {
        try {
            fds_.push_back(fd);
        } catch (const std::exception&) {
            ::close(fd);
        }
    }
}

void RetiredFiles::HoldPackages(const SwapJournal& journal, const std::string& packageDir,
                                const std::string& persistent) {
    const bool toTrash = PackageUpdater::FreeReplacedAtNextStart();
    for (const auto* list : {&journal.renamed, &journal.removed}) {
        for (const std::string& name : *list) {
            const std::string path = JoinPath(packageDir, name);
            if (!toTrash || !LinkIntoTrash(path, name, persistent)) {
                Hold(path);
            }
        }
    }
}

bool RetiredFiles::LinkIntoTrash(const std::string& path, const std::string& name, const std::string& persistent) {
    if (trash_ == -1) {
        const std::string folder = JoinPath(persistent, kTrashFolder);
        (void)::mkdir(folder.c_str(), 0755);
        // A link planted under the folder's name is not followed: the handles are held instead.
        trash_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (trash_ < 0) {
            trash_ = -2; // tried once, no folder
        }
    }
    if (trash_ < 0) {
        return false;
    }
    static std::atomic<unsigned> made{0};
    for (int tries = 0; tries < 64; ++tries) {
        // Unique beside what earlier processes (other ids) left; a clash only takes the next one.
        const std::string entry = name + "." + std::to_string(::getpid()) + "-" + std::to_string(++made);
        if (::linkat(AT_FDCWD, path.c_str(), trash_, entry.c_str(), 0) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false; // no live file (a new package), or no links on this file system
        }
    }
    return false;
}

void RetiredFiles::Release() {
    if (trash_ >= 0) {
        ::close(trash_);
    }
    trash_ = -1;
    if (fds_.empty()) {
        return;
    }
    try {
        // Detached: it touches nothing but its own copy of the handles, and a process that
        // exits meanwhile has the kernel finish the same closes.
        std::thread([fds = fds_] {
            for (int fd : fds) ::close(fd);
        }).detach();
    } catch (const std::exception&) {
        for (int fd : fds_) ::close(fd);
    }
    fds_.clear();
}

void SweepTrash(const std::string& persistent) {
    const std::string folder = JoinPath(persistent, RetiredFiles::kTrashFolder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        Sweeper().Start(dir);
    }
}

void SetFaultPoint(std::string_view point) {
    FaultPoint& fault = Fault();
    fault = FaultPoint{};
    const size_t colon = point.find(':');
    fault.name = std::string(point.substr(0, colon));
    fault.count = 1;
    if (colon != std::string_view::npos) {
        fault.count = 0;
        for (char c : point.substr(colon + 1)) {
            if (c < '0' || c > '9' || fault.count > 100000) {
                fault.count = 0;
                break;
            }
            fault.count = fault.count * 10 + (c - '0');
        }
    }
}

void PassFaultPoint(std::string_view name) {
    FaultPoint& fault = Fault();
    if (fault.name.empty() || fault.name != name) return;
    auto it = fault.passed.find(name);
    if (it == fault.passed.end()) it = fault.passed.emplace(std::string(name), 0).first;
    if (++it->second == fault.count) {
        std::raise(SIGKILL);
    }
}

} // namespace Fenwix::Package::Detail
