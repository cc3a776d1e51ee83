// Internal to the extractor and the updater: the journal that makes an update's swap change
// the whole set as one, and the fault points the crash test kills the process at.
//
// The swap writes "Packages.swap" (through a temporary file, synced) before it touches a live
// file: the packages it removes, the downloads it renames over live names (all verified in
// place already), and the manifest text it installs last. The journal is removed once the
// manifest is in place. A start that finds it finishes the swap (rolls forward) before
// anything reads the packages; a journal that cannot be finished leaves the set to be
// extracted again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package::Detail {

struct SwapJournal {
    static constexpr const char* kFileName = "Packages.swap";

    std::vector<std::string> removed;  // package file names deleted from Packages/
    std::vector<std::string> renamed;  // package file names whose name + ".tmp" replaces them
    std::optional<std::string> manifest;  // the manifest text installed after the renames

    std::string Serialize() const;
    // None when the text is not a whole journal or names anything but package file names.
    static std::optional<SwapJournal> Parse(std::string_view text);
};

// The files a swap replaces or deletes (packages, the old manifest, the journal), held open
// until Release(). A file's blocks are freed where its last name and its last handle go, and
// that can wait on the disk (ext4 mounted with discard: about 5 ms per 10 MB, one file after
// another, and a small write meanwhile queues behind): unheld, each rename over a live package
// paid it on the frame. Held, the swap only changes names, and Release() closes the handles on
// a helper thread once the caller's own writes are done. Best effort: a file that does not
// open, or no thread, leaves the work where it was.
//
// With PackageUpdater::FreeReplacedAtNextStart, the packages get a second name in the trash
// folder instead (a hard link: no data moves, and the rename over the live name stays the one
// atomic step it was), so this process frees none of them, not even at its exit; SweepTrash at
// the next start does. The trash only ever holds extra names of files the swap gives up, so
// emptying it at any moment loses nothing. Where no link can be made, the handle is held.
class RetiredFiles {
public:
    static constexpr const char* kTrashFolder = "Packages.trash";

    RetiredFiles() = default;
    ~RetiredFiles(); // releases
    RetiredFiles(const RetiredFiles&) = delete;
    RetiredFiles& operator=(const RetiredFiles&) = delete;

    void Hold(const std::string& path);
    // The live files of the packages the journal renames over or removes.
    void HoldPackages(const SwapJournal& journal, const std::string& packageDir, const std::string& persistent);
    void Release();

private:
    bool LinkIntoTrash(const std::string& path, const std::string& name, const std::string& persistent);

    std::vector<int> fds_;
    int trash_ = -1; // the trash folder, once a package was given a name there
};

// Empties the trash folder of `persistent` (see RetiredFiles) on a helper thread, which the
// process joins at its exit: what a process that ran with FreeReplacedAtNextStart left (or a
// kill cut short) is freed beside the next start's work. A link in place of the folder is
// never followed; only the folder's own entries go.
void SweepTrash(const std::string& persistent);

// Writes the journal (synced) into `persistent`, then removes and renames as it says, then
// writes the manifest and removes the journal. "" on success, else why (the journal stays
// when it was written, so the next start finishes the swap). `packagesSwapped` tells whether
// every rename was done, so the files on disk are the new set even when a later step failed.
// The files replaced or removed go into `retired`, for the caller to release once its own
// writes after the swap are done.
std::string RunSwap(const SwapJournal& journal, const std::string& persistent, const std::string& packageDir,
                    bool& packagesSwapped, RetiredFiles& retired);

// Finishes a swap a killed process left in `persistent`. True when no journal was there or the
// swap is now complete (the journal gone); false (logged) when it could not be finished: the
// set is then not to be trusted and is extracted again.
bool FinishInterruptedSwap(const std::string& persistent, const std::string& packageDir);

// Test aid: kills the process (SIGKILL) at the `count`-th time the named point is passed.
// Points: before-journal, after-journal, before-remove, after-remove, before-rename,
// after-rename, before-manifest, after-manifest, before-journal-remove, after-journal-remove.
// "name" or "name:count" (count from 1); empty turns it off.
void SetFaultPoint(std::string_view point);
void PassFaultPoint(std::string_view name);

} // namespace Fenwix::Package::Detail
