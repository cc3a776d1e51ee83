#include <core/Log.h>

int main() {
    Fenwix::Log::Infof("{0} says hello to {1}", "Fenwix", "a game");
}
