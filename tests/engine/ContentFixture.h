// The content fixture is shared by the engine, locale and content tests.
#pragma once

#include "support/ContentFixture.h"
