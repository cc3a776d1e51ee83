// The shared routine runner: a singleton on which code that is not itself a component starts
// its routines. It hangs under the persistent singleton parent, so its routines outlive scene
// loads.
//
//   Fenwix::CoroutineRunner::Instance()->StartCoroutine(Download(url), "download");
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/SingletonBehaviour.h"

namespace Fenwix {

class FENWIX_API CoroutineRunner final : public SingletonBehaviour<CoroutineRunner> {
    ENGINE_TYPE(CoroutineRunner, SingletonBehaviour<CoroutineRunner>, "Fenwix.CoroutineRunner")

    // Stops every routine running on the runner.
    void Reset();
};

} // namespace Fenwix
