// The splash screen's logo fade: the publisher's logo (after the channel's own, in the channel
// build) faded in and out under a black cover, then the boot scene "HotUpdateMain" replaces
// the splash.
//
//   {"name": "Splash", "components": [{"type": "Fenwix.Fade",
//     "fields": {"img": {"ref": 2}, "objChannel": {"ref": 3}, "objTav": {"ref": 4}}}]}
//
// The channel build is the one whose application identifier is exactly
// BuildSettings::kChannelBuildIdentifier (FENWIX_CHANNEL_BUILD_IDENTIFIER). Every other build:
// the publisher's logo, faded in, 2 s, faded out (about 4 s in all). The channel build: the
// channel's logo with 2 s, then the publisher's with 1 s (about 7 s). A fade moves the cover's
// alpha by the frame's delta time per frame, so it takes about one second at any frame rate; a
// frame longer than a second ends it after its first step.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/engine/ui/Image.h"

namespace Fenwix {

class FENWIX_API Fade : public Engine::MonoBehaviour {
    ENGINE_TYPE(Fade, Engine::MonoBehaviour, "Fenwix.Fade")
public:
    // Scene data; a missing one stops the sequence with a null-reference error at its first use,
    // and the boot scene is then never loaded.
    Engine::Ref<Engine::UI::Image> img;       // the cover: black, only its alpha changes
    Engine::Ref<Engine::GameObject> objChannel;
    Engine::Ref<Engine::GameObject> objTav;

    // A new, not yet started fade. fadeAway: the cover goes from opaque to transparent (the
    // logo appears); otherwise from transparent to opaque. The last alpha written is the last
    // one still inside [0, 1], so the cover may end just short of 0 or 1.
    Engine::Routine FadeImage(bool fadeAway);
    // A new, not yet started logo sequence, ending with the load of "HotUpdateMain".
    Engine::Routine FadeControl();

    // True when this build is the channel build.
    static bool IsChannelBuild();

protected:
    void Start() override;
};

} // namespace Fenwix
