// Settings, catalogs (local, cached, remote) and the operations' frame pump.
#include "fenwix/engine/content/Content.h"

#include "fenwix/BuildSettings.h"
#include "fenwix/base/File.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/content/ContentSigning.h"
#include "fenwix/engine/content/detail/ContentState.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Engine {

namespace Detail {

// The one shared state is built on first use, and the build's public key is copied in while
// publicKeySet is false. The flag decides this, not an empty key, so a key that SetPublicKey made
// empty stays empty. After Shutdown stores a fresh ContentState, the next call seeds the build key
// again.
ContentState& State() {
    static ContentState state;
    if (!state.publicKeySet) {
        state.publicKey = Fenwix::BuildSettings::kContentPublicKey;
        state.publicKeySet = true;
    }
    return state;
}

// Queues fn for the next Content::Update instead of running it here, so an operation never
// completes inside the call that made it.
void Post(std::function<void()> fn) {
    State().due.push_back(std::move(fn));
    EnsureService();
}

// Hooks Content::Update into the current player's frame once per player. A player with another
// generation gets its own registration; the same generation is left alone, or Update would run
// several times a frame. Without a player nothing is registered and the caller has to call Update
// itself.
void EnsureService() {
    auto& s = State();
    auto* player = Player::Current();
    if (player && s.serviceGeneration != player->Generation()) {
        s.serviceGeneration = player->Generation();
        s.serviceId = player->AddFrameService([] { Content::Update(); });
    }
}

// Counts an operation as pending until it completes, however it ends. The zero check matters
// because Shutdown resets the counter: an operation from before it may still complete afterwards
// and must not push the count below zero.
void Track(const ContentHandleBase& op) {
    ++State().pending;
    op->OnCompleted([](AsyncOperation&) {
        auto& s = State();
        if (s.pending > 0) --s.pending;
    });
}

// Default settings are looked up once at most. Configure sets the same flag, so explicit settings
// with an empty localCatalog really mean no local catalog.
void ResolveSettings() {
    auto& s = State();
    if (!s.configured) {
        s.configured = true;
        if (Player::Current()) {
            auto local = fs::path(Application::StreamingAssetsPath()) / "content" / "catalog.json";
            std::error_code ec;
            // With the error_code overload, a path that cannot be examined counts as no catalog
            // instead of throwing.
            if (fs::is_regular_file(local, ec)) s.settings.localCatalog = local.string();
        }
    }
    // The folder in use is kept apart from the setting, so the user's settings stay as given. With
    // neither a setting nor a player it stays empty, which the code below reads as no cache.
    s.cacheFolder = s.settings.cacheFolder;
    if (s.cacheFolder.empty() && Player::Current()) {
        s.cacheFolder = (fs::path(Application::PersistentDataPath()) / "content-cache").string();
    }
}

bool IsRemote(const std::string& id) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    return id.rfind("http://", 0) == 0 || id.rfind("https://", 0) == 0;
}

} // namespace Detail

using namespace Detail;

namespace {

// Returns a view into the caller's text, which must outlive it. The casts to unsigned char are
// needed because isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// url of catalog.json -> the file beside it with another extension.
std::string Beside(const std::string& catalogUrl, const std::string& extension) {
    // A dot counts as an extension only after the last slash: "v1.2/catalog.json" with ".sig"
    // gives "v1.2/catalog.sig", while "v1.2/catalog" has its last dot in the folder name and gives
    // "v1.2/catalog.sig" by appending.
    auto slash = catalogUrl.rfind('/');
    auto dot = catalogUrl.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        return catalogUrl.substr(0, dot) + extension;
    }
    return catalogUrl + extension;
}

// Names the one catalog that can be updated: the id of whatever fills the remote slot, or "remote"
// while the slot is unused. CheckForCatalogUpdates reports this id and UpdateCatalogs accepts no
// other.
std::string SlotId() {
    auto& s = State();
    if (s.remoteSlot >= 0 && s.remoteSlot < static_cast<int>(s.locators.size())) {
        return s.locators[static_cast<size_t>(s.remoteSlot)]->LocatorId();
    }
    return "remote";
}

// Replaces the catalog in the remote slot where it stands, so the order of lookups is kept. With
// no slot yet, the catalog goes last and its index becomes the slot. Example: with a local catalog
// at 0 and remoteSlot 0, the remote one takes index 0 and the list still has one entry.
void PutRemoteInForce(ResourceLocatorPtr locator) {
    auto& s = State();
    // Only signature-checked catalogs come here; module assets are served from this one alone.
    s.signedLocator = locator;
    if (s.remoteSlot >= 0 && s.remoteSlot < static_cast<int>(s.locators.size())) {
        s.locators[static_cast<size_t>(s.remoteSlot)] = std::move(locator);
    } else {
        s.locators.push_back(std::move(locator));
        s.remoteSlot = static_cast<int>(s.locators.size()) - 1;
    }
}

// The remote catalog accepted earlier, if its signature still holds.
ResourceLocatorPtr ReadCachedCatalog() {
    // Each way this can fail returns null, and Initialise then carries on with the local catalog
    // alone.
    auto& s = State();
    if (s.cacheFolder.empty()) return nullptr;
    auto json = Base::ReadWholeText(s.cacheFolder + "/catalog.json");
    if (!json) return nullptr;
    // A missing signature file becomes an empty signature, leaving Verify to give the reason for
    // the refusal.
    auto sig = Base::ReadWholeText(s.cacheFolder + "/catalog.sig").value_or("");
    if (s.publicKey.empty()) {
        Console::LogWarning("Content: the cached remote catalog is ignored: no public key is configured");
        return nullptr;
    }
    // The signature is checked over the raw text before parsing, so the parser sees only text the
    // key vouches for.
    if (auto why = ContentSigning::Verify(s.publicKey, *json, sig); !why.empty()) {
        Console::LogWarning("Content: the cached remote catalog is ignored: " + why);
        return nullptr;
    }
    try {
        // Relative bundle ids are read from the folder of the local catalog, because the bundles
        // shipped with the game lie there; the cache folder stands in when there is no local
        // catalog.
        return ParseCatalog(*json, s.localFolder.empty() ? s.cacheFolder : s.localFolder);
    } catch (const std::exception& e) {
        Console::LogWarning(std::string("Content: the cached remote catalog is ignored: ") + e.what());
        return nullptr;
    }
}

// Runs from Update, not from InitializeAsync. It drops the old catalogs, reads the local one, then
// lets an accepted remote one from the cache take its place. A bad local catalog or an unusable
// cache folder fails the operation; a bad cached catalog only logs a warning.
void Initialise(ContentOperation<std::vector<ResourceLocatorPtr>>& op) {
    auto& s = State();
    ResolveSettings();
    s.locators.clear();
    s.remoteSlot = -1;
    s.signedLocator.reset();
    s.localFolder.clear();
    s.remoteCatalogUrl = s.settings.remoteCatalogUrl;
    if (!s.settings.localCatalog.empty()) {
        std::string error;
        auto json = Base::ReadWholeText(s.settings.localCatalog, &error);
        if (!json) {
            op.Fail("Cannot read the local catalog: " + error);
            return;
        }
        s.localFolder = fs::path(s.settings.localCatalog).parent_path().string();
        try {
            s.locators.push_back(ParseCatalog(*json, s.localFolder));
        } catch (const std::exception& e) {
            op.Fail("The local catalog " + s.settings.localCatalog + " is not valid: " + e.what());
            return;
        }
        // A URL from the settings wins over the one named inside the local catalog.
        if (s.remoteCatalogUrl.empty()) s.remoteCatalogUrl = s.locators.back()->RemoteCatalog();
        // The list was cleared above, so the local catalog is at index 0. Marking it as the remote
        // slot makes a later remote catalog replace it instead of standing beside it.
        if (!s.remoteCatalogUrl.empty()) s.remoteSlot = 0;
    }
    if (!s.cacheFolder.empty()) {
        std::error_code ec;
        fs::create_directories(s.cacheFolder, ec);
        if (ec) {
            op.Fail("Cannot make the content cache " + s.cacheFolder + ": " + ec.message());
            return;
        }
        // Without a remote URL the cached catalog is left unread, even if an earlier run accepted
        // one.
        if (!s.remoteCatalogUrl.empty()) {
            if (auto cached = ReadCachedCatalog()) PutRemoteInForce(std::move(cached));
        }
        CleanCache();
    }
    s.initialised = true;
    op.SetResult(s.locators);
    op.Succeed();
}

// The request is already under way when it is returned; callers attach their handlers afterwards,
// which works because completion comes in a later poll. The body limit is 64 << 20 = 67,108,864
// bytes, or 64 MiB.
WebRequestHandle SmallRequest(const std::string& url) {
    auto req = WebRequest::Get(url);
    req->SetTimeout(State().settings.catalogTimeoutSeconds);
    req->SetMaxBodyBytes(64ull << 20);
    req->Send();
    return req;
}

std::string RequestError(const WebRequestHandle& req) {
    return "Cannot fetch " + req->Url() + ": " + req->Error();
}

} // namespace

// Replaces all settings at once. The catalog paths and cache folder take effect at the next
// initialisation, which copies them, while the catalog timeout is read for each new request.
void Content::Configure(ContentSettings settings) {
    auto& s = State();
    s.settings = std::move(settings);
    s.configured = true;
}

const ContentSettings& Content::Settings() {
    return State().settings;
}

void Content::SetPublicKey(const std::string& hex) {
    if (!hex.empty()) {
        // 64 hex digits are the 32 bytes of an Ed25519 key. The check comes before the assignment,
        // so a rejected key leaves the old one in place.
        bool ok = hex.size() == 64;
        for (char c : hex) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok) throw std::invalid_argument("a content public key is 64 hex digits");
    }
    State().publicKey = hex;
}

const std::string& Content::PublicKey() {
    return State().publicKey;
}

// The work is only queued, so the caller can attach handlers to the returned handle before it
// completes. The queued lambda shares ownership of the operation until it has run.
ContentHandle<std::vector<ResourceLocatorPtr>> Content::InitializeAsync() {
    auto op = std::make_shared<ContentOperation<std::vector<ResourceLocatorPtr>>>("InitializeAsync");
    Track(op);
    Post([op] { Initialise(*op); });
    return op;
}

ContentHandle<std::vector<std::string>> Content::CheckForCatalogUpdates() {
    auto op = std::make_shared<ContentOperation<std::vector<std::string>>>("CheckForCatalogUpdates");
    Track(op);
    auto& s = State();
    if (!s.initialised) {
        Post([op] { op->Fail("The content system is not initialised"); });
        return op;
    }
    if (s.remoteCatalogUrl.empty()) {
        // Succeeds without setting a result, so the list of updates is empty.
        Post([op] { op->Succeed(); });
        return op;
    }
    // Sent at once: the answer completes the operation in a later poll, without waiting a frame
    // first.
    auto req = SmallRequest(Beside(s.remoteCatalogUrl, ".hash"));
    op->Keep(req);
    req->OnCompleted([op, req](AsyncOperation&) {
        if (!req->Error().empty()) {
            op->Fail(RequestError(req));
            return;
        }
        // Trimming matters because the builder ends catalog.hash with a newline, which would make
        // an equal hash look different.
        auto remote = std::string(Trim(req->Data()));
        // State is read again here because the catalogs may have changed while the request ran.
        // With no catalog in the slot nothing can be current, and the update is reported under
        // SlotId.
        auto& st = State();
        bool current = st.remoteSlot >= 0 && st.locators[static_cast<size_t>(st.remoteSlot)]->Hash() == remote;
        if (!current) op->SetResult({SlotId()});
        op->Succeed();
    });
    return op;
}

// Fetches the catalog, its hash and its signature side by side, and judges them together once the
// last has finished. The new catalog goes in force only after every check has passed, so each
// failure leaves the previous one as it was.
ContentHandle<std::vector<ResourceLocatorPtr>> Content::UpdateCatalogs(std::vector<std::string> ids) {
    auto op = std::make_shared<ContentOperation<std::vector<ResourceLocatorPtr>>>("UpdateCatalogs");
    Track(op);
    auto failLater = [op](std::string error) { Post([op, error] { op->Fail(error); }); };
    {
        auto& s = State();
        if (!s.initialised) {
            failLater("The content system is not initialised");
            return op;
        }
        // Just one id can be valid, so naming it twice changes nothing; an empty list asks for the
        // same update.
        for (const auto& id : ids) {
            if (id != SlotId()) {
                failLater("Unknown catalog id " + id);
                return op;
            }
        }
        if (s.remoteCatalogUrl.empty()) {
            if (ids.empty()) {
                Post([op] { op->Succeed(); });
            } else {
                failLater("No remote catalog is configured");
            }
            return op;
        }
        std::string url = s.remoteCatalogUrl;
        auto json = SmallRequest(url);
        auto hash = SmallRequest(Beside(url, ".hash"));
        auto sig = SmallRequest(Beside(url, ".sig"));
        op->Keep(json);
        op->Keep(hash);
        op->Keep(sig);
        // Each request stores its own copy of finish, so the countdown has to be shared between
        // them: 3 becomes 2, then 1, and the third completion goes on.
        auto remaining = std::make_shared<int>(3);
        auto finish = [op, json, hash, sig, remaining](AsyncOperation&) {
            if (--*remaining > 0) return;
            // The signature request is left out on purpose: if it failed, an empty signature goes
            // to Verify, and the refusal names the signature's URL.
            for (const auto& req : {json, hash}) {
                if (!req->Error().empty()) {
                    op->Fail(RequestError(req));
                    return;
                }
            }
            auto& st = State();
            // The hash, signature, parser and cache all use these exact bytes. Writing the JSON
            // out again in between would break the signature.
            const std::string& bytes = json->Data();
            if (ContentSigning::Sha256Hex(bytes) != Trim(hash->Data())) {
                op->Fail("The remote catalog " + json->Url() + " does not match its hash " + hash->Url());
                return;
            }
            if (st.publicKey.empty()) {
                op->Fail("Remote catalog refused: no public key is configured (FENWIX_CONTENT_PUBLIC_KEY or "
                         "Content::SetPublicKey)");
                return;
            }
            std::string signature = sig->Error().empty() ? sig->Data() : std::string();
            if (auto why = ContentSigning::Verify(st.publicKey, bytes, signature); !why.empty()) {
                op->Fail("Remote catalog refused: " + why + " (" + sig->Url() + ")");
                return;
            }
            ResourceLocatorPtr locator;
            try {
                locator = ParseCatalog(bytes, st.localFolder.empty() ? st.cacheFolder : st.localFolder);
            } catch (const std::exception& e) {
                op->Fail("The remote catalog " + json->Url() + " is not valid: " + e.what());
                return;
            }
            if (!st.cacheFolder.empty()) {
                // The signature goes first: a crash between the writes leaves a pair that fails to
                // verify (and is ignored), never an unsigned catalog that is taken.
                for (auto [name, data] : {std::pair{"catalog.sig", signature}, std::pair{"catalog.json", bytes},
                                          std::pair{"catalog.hash", locator->Hash()}}) {
                    // The first failed write ends the loop, so the catalog is not written when its
                    // signature could not be. The update still succeeds, since only the next start
                    // needs the cache.
                    if (auto err = Base::WriteFileAtomically(st.cacheFolder + "/" + name, data); !err.empty()) {
                        Console::LogWarning("Content: the remote catalog is in force but not cached: " + err);
                        break;
                    }
                }
            }
            PutRemoteInForce(locator);
            CleanCache();
            op->SetResult({locator});
            op->Succeed();
        };
        json->OnCompleted(finish);
        hash->OnCompleted(finish);
        sig->OnCompleted(finish);
    }
    return op;
}

// Returns a copy of the list, so a later update does not change what the caller holds.
std::vector<ResourceLocatorPtr> Content::ResourceLocators() {
    return State().locators;
}

// Results follow the order of the catalogs, and old contents of the output are dropped even when
// nothing is found.
bool Content::Locate(const std::string& key, std::vector<ResourceLocationPtr>& locations) {
    locations.clear();
    std::vector<ResourceLocationPtr> found;
    for (const auto& locator : State().locators) {
        if (locator->Locate(key, found)) locations.insert(locations.end(), found.begin(), found.end());
    }
    return !locations.empty();
}

void Content::Release(const ContentHandleBase& handle) {
    if (handle) handle->ReleaseReference();
}

void Content::SetInternalIdTransform(InternalIdTransform transform) {
    State().transform = std::move(transform);
}

const Content::InternalIdTransform& Content::GetInternalIdTransform() {
    return State().transform;
}

std::string Content::TransformInternalId(const ResourceLocation& location) {
    const auto& transform = State().transform;
    if (!transform) return location.internalId;
    // Starts as the plain id and is overwritten only when the hook returns, so a hook that throws
    // leaves the plain id.
    std::string id = location.internalId;
    InvokeSafely([&] { id = transform(location); }, "The content location-id transform");
    return id;
}

void Content::Update() {
    auto& s = State();
    DeliverVerifications();
    // Work posted while these run waits for the next frame.
    auto due = std::move(s.due);
    // A moved-from container is valid but has unspecified contents; clearing it makes sure no
    // function is run twice.
    s.due.clear();
    for (auto& fn : due) {
        InvokeSafely(fn, "A content operation");
    }
}

// An operation and its download count separately, so one operation waiting on one bundle gives 2.
// Compare with zero to learn whether work remains.
std::size_t Content::PendingCount() {
    // A bundle download can outlive its operations (released, or failed by another bundle).
    return State().pending + State().downloads.size();
}

void Content::Shutdown() {
    auto& s = State();
    // None waiting is sent by the completions of the aborts below.
    s.queued.clear();
    // Copies: an abort settles its download, which leaves the map.
    auto downloads = s.downloads;
    for (auto& [hash, download] : downloads) {
        if (download->request) download->request->Abort();
    }
    // Those being verified: their part files go, and their operations are let go.
    for (auto& [hash, download] : s.downloads) {
        download->file.Abandon();
        download->listeners.clear();
    }
    // A service id means something only to the player that gave it out, so it is removed only if
    // that player is still current.
    if (auto* player = Player::Current(); player && s.serviceGeneration == player->Generation() && s.serviceId >= 0) {
        player->RemoveFrameService(s.serviceId);
    }
    // Comes last because the steps above need the old downloads and service id.
    s = ContentState{};
}

} // namespace Engine
