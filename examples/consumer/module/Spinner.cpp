// A game-code module: a shared library of the game's own components, loaded into a running
// game (dlopen). Loading it registers its types, so the next scene can name them. It uses only
// the installed headers and what libfenwix.so exports; it is linked with --no-undefined, so a
// symbol the library forgot to export fails here, at link time.
#include <fenwix/core/CoroutineRunner.h>
#include <fenwix/core/Errors.h>
#include <fenwix/core/Format.h>
#include <fenwix/core/Log.h>
#include <fenwix/engine/GameObject.h>
#include <fenwix/engine/TypeRegistry.h>

#include <string>

namespace Consumer {

// Turns `turnsPerFrame` each frame; fails on purpose in frame `failAt` (0: never).
class Spinner : public Engine::MonoBehaviour {
    ENGINE_TYPE(Spinner, Engine::MonoBehaviour, "Consumer.Spinner")
    int turnsPerFrame = 1;
    int failAt = 0;

    void Report(const std::string&) {
        Fenwix::Log::Infof("Spinner on {0}: {1} turns, {2} ticks", gameObject().Name(), turns_, ticks_);
    }

protected:
    void Start() override {
        // An error class of the library, thrown there and caught here by its type.
        try {
            (void)Fenwix::Format("{0", 1);
        } catch (const Fenwix::FormatException&) {
            Fenwix::Log::Info("Spinner caught a FormatException from the library");
        }
        // The shared runner is one instance for the library, the game and its modules.
        auto runner = Fenwix::CoroutineRunner::Instance();
        Fenwix::Log::Infof("Spinner uses runner {0}", runner->GetInstanceID());
        runner->StartCoroutine(Tick(this), "spinner ticks");
    }

    void Update() override {
        turns_ += turnsPerFrame;
        if (++frames_ == failAt) {
            throw Fenwix::InvalidOperationException("spinner stopped on purpose");
        }
    }

private:
    static Engine::Routine Tick(Spinner* self) {
        for (;;) {
            ++self->ticks_;
            co_yield nullptr;
        }
    }

    int turns_ = 0;
    int frames_ = 0;
    int ticks_ = 0;
};

ENGINE_REGISTER_TYPE(Spinner, t) {
    t.Field("turnsPerFrame", &Spinner::turnsPerFrame).Field("failAt", &Spinner::failAt).Message("Report", &Spinner::Report);
}

} // namespace Consumer
