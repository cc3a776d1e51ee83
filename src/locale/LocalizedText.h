// Shows the text of a key from the loaded locale table in the UI text on its own object (a
// Text, else an AdvancedText), filled with its arguments, and again whenever a new table is
// loaded. Scene-file fields: "key_" (text) and "args_" (null or an array of texts).
//
//   auto info = panel->GetComponent<Fenwix::Locale::LocalizedText>();
//   info->SetArgs(std::vector<std::string>{"5.00"});   // "Download {0} MB?" shows 5.00
//
// What it shows: before any table, nothing (empty text); an empty key "[UNKNOWN]"; a key the
// table lacks "[key]"; a text whose placeholders do not fit the arguments the raw text inside
// "<color=red>" ... "</color>", with the failure logged. Without arguments the text is shown
// as it stands (braces included). Main thread only.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"
#include "fenwix/engine/GameObject.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Fenwix::Locale {

class FENWIX_API LocalizedText : public Engine::MonoBehaviour {
    ENGINE_TYPE(LocalizedText, Engine::MonoBehaviour, "Fenwix.Locale.LocalizedText")

    using Arguments = std::optional<std::vector<std::string>>;

    ~LocalizedText() override;

    const std::string& Key() const { return key_; }
    // Shows the new key's text (when a table is loaded); the same key again does nothing.
    void SetKey(std::string key);

    const Arguments& Args() const { return args_; }
    // Shows the text again with these arguments, even when they equal the ones before.
    void SetArgs(Arguments args);

    // Both at once, shown once.
    void Format(std::string key, Arguments args);

    // The text component kinds it writes to, by name, as its error line gives them:
    // "Text/AdvancedText".
    static std::string AcceptedTextKinds();

protected:
    // Listens for new tables while active, and catches up on becoming active.
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct LocalizedTextFields;
    void LocalizeIfReady();
    void Localize();
    void WriteText(const std::string& text);

    std::string key_;
    Arguments args_;
    // How the text is written, found on first use and kept: the text component of this object.
    std::function<void(const std::string&)> setText_;
    EventToken subscription_;
};

} // namespace Fenwix::Locale
