#include "fenwix/locale/LocalizedText.h"

#include "fenwix/core/Extension.h"
#include "fenwix/core/Format.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/ui/AdvancedText.h"
#include "fenwix/engine/ui/Text.h"
#include "fenwix/locale/Localization.h"

#include <string_view>

namespace Fenwix::Locale {

namespace {

// "Engine.UI.Text" -> "Text": the names designers see on the components.
std::string ShortName(const Engine::TypeInfo& type) {
    std::string_view name = type.name;
    auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The cached writer of one text component, owned by `owner`. The text component may go
// before its owner does; the writer stays (it is never looked up again) and says so instead.
template <class TextKind>
std::function<void(const std::string&)> WriterFor(Engine::Ref<TextKind> target, const LocalizedText* owner) {
    return [target, owner](const std::string& text) {
        if (TextKind* t = target.Get()) {
            t->SetText(text);
        } else {
            Log::Error("LocalizedText " + Extension::GetFullPath(owner->transform()) + ": its " +
                       ShortName(TextKind::StaticType()) + " was destroyed");
        }
    };
}

} // namespace

LocalizedText::~LocalizedText() = default;

void LocalizedText::SetKey(std::string key) {
    if (key == key_) {
        return;
    }
    key_ = std::move(key);
    LocalizeIfReady();
}

void LocalizedText::SetArgs(Arguments args) {
    args_ = std::move(args);
    LocalizeIfReady();
}

void LocalizedText::Format(std::string key, Arguments args) {
    key_ = std::move(key);
    args_ = std::move(args);
    LocalizeIfReady();
}

std::string LocalizedText::AcceptedTextKinds() {
    return ShortName(Engine::UI::Text::StaticType()) + "/" + ShortName(Engine::UI::AdvancedText::StaticType());
}

void LocalizedText::OnEnable() {
    subscription_ = Localization::OnLocalize.Subscribe([this] {
        // One text's trouble must not keep the table's other listeners from hearing it.
        Base::CallGuarded([this] { Localize(); }, [this](const std::string& error) {
            Log::Error("LocalizedText " + Extension::GetFullPath(transform()) + " failed: " + error);
        });
    });
    LocalizeIfReady();
}

void LocalizedText::OnDisable() {
    Localization::OnLocalize.Unsubscribe(subscription_);
    subscription_ = {};
}

void LocalizedText::LocalizeIfReady() {
    if (Localization::Ready()) {
        Localize();
    } else {
        WriteText(std::string());
    }
}

void LocalizedText::Localize() {
    std::string text;
    std::optional<std::string> found;
    if (key_.empty()) {
        text = "[UNKNOWN]";
    } else if (!Localization::TryGet(key_, found)) {
        text = "[" + key_ + "]";
    } else if (args_ && !args_->empty()) {
        std::vector<FormatArg> values(args_->begin(), args_->end());
        try {
            text = Fenwix::Format(*found, values);
        } catch (...) {
            text = "<color=red>" + *found + "</color>";
            Log::Error("Localize " + key_ + " with [" + Join(*args_, ", ") + "] failed");
        }
    } else {
        text = std::move(*found);
    }
    WriteText(text);
}

void LocalizedText::WriteText(const std::string& text) {
    if (!setText_) {
        if (auto basic = GetComponent<Engine::UI::Text>()) {
            setText_ = WriterFor(basic, this);
        } else if (auto advanced = GetComponent<Engine::UI::AdvancedText>()) {
            setText_ = WriterFor(advanced, this);
        } else {
            // Nothing is kept, so a text component added later is found by the next write.
            Log::Error("LocalizedText " + Extension::GetFullPath(transform()) + " require " + AcceptedTextKinds());
            return;
        }
    }
    setText_(text);
}

// Scene files set the fields as they are; the component shows them once it is active.
struct LocalizedTextFields {
    static void Key(LocalizedText& c, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        c.key_ = Engine::Detail::ReadValue<std::string>(v, ctx);
    }
    static void Args(LocalizedText& c, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        if (v.is_null()) {
            c.args_.reset();
        } else {
            c.args_ = Engine::Detail::ReadValue<std::vector<std::string>>(v, ctx);
        }
    }
};

ENGINE_REGISTER_TYPE(LocalizedText, builder) {
    builder.Field("key_", &LocalizedTextFields::Key).Field("args_", &LocalizedTextFields::Args);
}

} // namespace Fenwix::Locale
