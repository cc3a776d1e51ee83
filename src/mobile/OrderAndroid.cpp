/*
 * Registers a component type whose Start and Update are both empty.
 */
#include "fenwix/mobile/OrderAndroid.h"

#include "fenwix/engine/TypeRegistry.h"

namespace Fenwix {

void OrderAndroid::Start() {}
void OrderAndroid::Update() {}

ENGINE_REGISTER_TYPE(OrderAndroid, t) { (void)t; }

} // namespace Fenwix
