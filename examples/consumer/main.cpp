#include <fenwix/core/Log.h>
#include <fenwix/fixedpoint/Fix64.h>

int main() {
    Fenwix::Log::Infof("one and a half is {0}", (Fenwix::Fix64(3) / Fenwix::Fix64(2)).ToString());
}
