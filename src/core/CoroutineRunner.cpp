#include "fenwix/core/CoroutineRunner.h"

#include "fenwix/engine/TypeRegistry.h"

namespace Fenwix {

void CoroutineRunner::Reset() { StopAllCoroutines(); }

// A scene may place the runner itself; it then becomes the instance when the scene loads.
ENGINE_REGISTER_TYPE(CoroutineRunner, builder) { (void)builder; }

} // namespace Fenwix
