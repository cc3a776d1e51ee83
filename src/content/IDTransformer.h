// The content system's location-id rule for this game: remote bundle ids use "/" only (a
// catalog written on Windows may carry "\" in its URLs). Installed at application start-up
// (Engine::StartupMethods), before the first scene's objects wake.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/content/ResourceLocation.h"

#include <string>

class FENWIX_API IDTransformer {
public:
    // Makes MyCustomTransform the content system's location-id transform.
    static void SetInternalIdTransform();
    // A bundle whose id starts with "http": the id with every "\" turned into "/". Anything
    // else: the id as it is.
    static std::string MyCustomTransform(const Engine::ResourceLocation& location);
};
