// The hand-over SdkFuc passes answers through: any thread puts a callable in, one thread takes
// all of them out at once, in the order they were put. A put is one allocation and one
// compare-and-swap; a take is one exchange, so Java's answer threads never wait on the frame
// that drains them.
//
//   Fenwix::SdkHandOver handOver;
//   handOver.Put([] { ... });                 // any thread
//   for (auto& fn : handOver.TakeAll()) fn(); // the main loop
#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace Fenwix {

class SdkHandOver {
public:
    using Action = std::function<void()>;

    SdkHandOver() = default;
    SdkHandOver(const SdkHandOver&) = delete;
    SdkHandOver& operator=(const SdkHandOver&) = delete;
    ~SdkHandOver() { Free(head_.exchange(nullptr, std::memory_order_acquire)); }

    void Put(Action action) {
        Node* node = new Node{std::move(action), head_.load(std::memory_order_relaxed)};
        while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Everything put so far, oldest first.
    std::vector<Action> TakeAll() {
        std::vector<Action> out;
        TakeInto(out);
        return out;
    }
    // Appends to `out` (whose capacity a caller may keep from frame to frame).
    void TakeInto(std::vector<Action>& out) {
        Node* node = head_.exchange(nullptr, std::memory_order_acquire);
        // The list runs newest first; reversing it in place gives the order of the puts.
        Node* oldest = nullptr;
        while (node) {
            Node* next = node->next;
            node->next = oldest;
            oldest = node;
            node = next;
        }
        while (oldest) {
            Node* next = oldest->next;
            out.push_back(std::move(oldest->action));
            delete oldest;
            oldest = next;
        }
    }

    bool Empty() const { return head_.load(std::memory_order_acquire) == nullptr; }

private:
    struct Node {
        Action action;
        Node* next;
    };
    static void Free(Node* node) {
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }
    std::atomic<Node*> head_{nullptr};
};

} // namespace Fenwix
