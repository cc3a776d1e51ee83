// The arithmetic must never allocate: this binary counts every operator new while a window is
// open. Under AddressSanitizer the allocator belongs to the sanitizer, so the check is skipped.
#include "fenwix/fixedpoint/FixVector2.h"
#include "fenwix/fixedpoint/FixVector3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FIX_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has its own nested condition because a preprocessor without __has_feature could
// not parse the call next to the defined check.
#define FIX_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef FIX_COUNT_ALLOCATIONS
#define FIX_COUNT_ALLOCATIONS 1
#endif

namespace {
// Both atomics are constant-initialized, so operator new can use them even for allocations made
// before main.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
} // namespace

#if FIX_COUNT_ALLOCATIONS
// Default array new forwards here and is counted too. Size 0 asks malloc for 1 byte, because
// malloc(0) may return null, which would end in bad_alloc. Nothing in here may use new itself, or
// it would recurse.
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // this new is malloc, so free is right
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

TEST(Fix64Allocation, ArithmeticAndTrigonometryDoNotAllocate) {
    if (!FIX_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocator owned by the sanitizer";
    volatile std::int64_t seed = 12345;  // keeps the work at run time
    const Fix64 a = Fix64::FromRaw(seed);
    const Fix64 b = Fix64::FromRaw(seed * 3 + 1);
    std::int64_t sink = 0;

    allocations = 0;
    counting = true;
    for (int i = 0; i < 100; ++i) {
        const Fix64 x = a + Fix64::FromRaw(i);
        sink += (x * b + x / b - x % b + (x << 2) + (-x) + x * 3 + 2.5f / x + 1.5 * x).RawValue();
        sink += Fix64::Sqrt(Fix64::Abs(x)).RawValue() + Fix64::Sin(x).RawValue() + Fix64::Cos(x).RawValue();
        sink += Fix64::Tan(x).RawValue() + Fix64::Atan2(x, b).RawValue() + Fix64::Pow(x, 3).RawValue();
        // i * 40 peaks at 3960, below the 4096 that stands for 1, so Asin stays inside its domain.
        sink += Fix64::Asin(Fix64::FromRaw(i * 40)).RawValue() + static_cast<std::int64_t>(x);
        sink += static_cast<std::int64_t>(static_cast<double>(x)) + x.GetHashCode() + x.CompareTo(b);
        FixVector2 v(x, b);
        v.Normalize();
        FixVector3 w(x, b, x);
        w = FixVector3::Lerp(w, FixVector3::Zero, Fix64::FromRaw(1000)).GetNormalized();
        sink += (v * x + v - v / b)[1].RawValue() + FixVector3::Magnitude(w).RawValue() + v.GetHashCode();
    }
    // The window closes before the checks, since gtest may allocate on its own.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // Using sink here keeps the results of the loop needed, so the work cannot be dropped as dead
    // code.
    EXPECT_NE(sink, 0);
}

} // namespace
