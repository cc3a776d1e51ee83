/*
 * Registers, through a start-up hook, a callback that takes a resource location and returns its
 * id, with the slashes of web bundle ids normalised on a copy.
 */
#include "fenwix/content/IDTransformer.h"

#include "fenwix/engine/StartupMethods.h"
#include "fenwix/engine/content/Content.h"

#include <algorithm>

void IDTransformer::SetInternalIdTransform() {
    Engine::Content::SetInternalIdTransform(&IDTransformer::MyCustomTransform);
}

std::string IDTransformer::MyCustomTransform(const Engine::ResourceLocation& location) {
    std::string id = location.internalId;
    // The prefix test is case-sensitive and matches "https" too.
    if (location.resourceType == Engine::ResourceType::Bundle && id.starts_with("http")) {
        std::replace(id.begin(), id.end(), '\\', '/');
    }
    return id;
}

ENGINE_STARTUP_METHOD(IDTransformer::SetInternalIdTransform);
