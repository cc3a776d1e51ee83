// Node lifetimes across documents: a parse's nodes share memory that must last exactly as long
// as the last of them, whatever order, thread or tree they end up in.
#include "fenwix/sdk/MyJson.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Fenwix;

namespace {

// Record i carries i as its id, in its name and as the whole part of its price, so record 7 has
// "id":7 and "price":7.5. The comma goes before each record but the first, and a count of 0 gives
// "[]".
std::string Orders(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"order number )" + std::to_string(i) +
                R"(","tags":["a","b"],"price":)" + std::to_string(i) + ".5}";
    }
    return text + "]";
}

} // namespace

TEST(MyJsonMemory, NodesMovedBetweenDocumentsOutliveBoth) {
    for (int order = 0; order < 2; ++order) {
        JsonNodePtr a = MyJson::Parse(Orders(300));
        JsonNodePtr b = MyJson::Parse(R"({"x":{"y":[1,2,3]},"z":"zz"})");
        auto holder = JsonNode_Object::New();
        // From here the documents hold nodes of each other: b's root takes the last record of a,
        // and two lines on, a's first record takes the y array of b. Dropping either root must
        // leave intact what the other one, holder or kept still reaches.
        b->SetDictValue("from_a", a->GetArrayItem(299));
        holder->SetDictValue("from_b", b->GetDictItem("x"));
        a->GetArrayItem(0)->SetDictValue("extra", b->Get("x.y"));
        JsonNodePtr kept = a->Get("[7].tags");
        if (order == 0) {
            a.reset();
            b.reset();
        } else {
            b.reset();
            a.reset();
        }
        EXPECT_EQ(holder->ToString(), R"({"from_b":{"y":[1,2,3]}})");
        EXPECT_EQ(kept->ToString(), R"(["a","b"])");
        // The array grows after its document's root has gone, so a surviving node must still take
        // changes and not merely be readable.
        kept->AddArrayValue("c");
        holder->GetDictItem("from_b")->SetDictValue("w", kept);
        EXPECT_EQ(holder->ToString(), R"({"from_b":{"y":[1,2,3],"w":["a","b","c"]}})");
    }
}

TEST(MyJsonMemory, ParsedObjectsGrowAndChangeLikeBuiltOnes) {
    // Small (searched in order) and large (indexed) parsed objects, grown well past the
    // members they were read with.
    for (int members : {0, 3, 8, 12}) {
        std::string text = "{";
        std::string expected = "{";
        for (int i = 0; i < members; ++i) {
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
            expected += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i * 10);
        }
        text += "}";
        JsonNodePtr object = MyJson::Parse(text);
        for (int i = 0; i < members; ++i) object->SetDictValue("k" + std::to_string(i), i * 10);
        for (int i = 0; i < 40; ++i) {
            object->SetDictValue("n" + std::to_string(i), "v" + std::to_string(i));
            // The sum members + i is 0 just for the first member added to an object that was read
            // empty, the one place where no comma goes in front.
            expected += (members + i ? ",\"n" : "\"n") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
        }
        expected += "}";
        SCOPED_TRACE(members);
        EXPECT_EQ(object->ToString(), expected);
        EXPECT_EQ(object->asDict().size(), static_cast<size_t>(members + 40));
        EXPECT_EQ(object->GetDictItem("n39")->AsString(), "v39");
        if (members) {
            EXPECT_EQ(object->GetDictItem("k" + std::to_string(members - 1))->AsInt(), (members - 1) * 10);
        }
        EXPECT_FALSE(object->HaveDictItem("n40"));
    }
}

TEST(MyJsonMemory, OneDocumentsNodesReleasedOnManyThreadsAtOnce) {
    JsonNodePtr root = MyJson::Parse(Orders(4000));
    constexpr int kThreads = 4;
    std::vector<std::vector<JsonNodePtr>> shares(kThreads);
    for (int i = 0; i < root->GetListCount(); ++i) {
        // Record i and its second tag go to neighbouring shares: for i = 5 the record lands in
        // share 1 and the tag in share 2, so a parent and its descendant are let go by different
        // threads.
        shares[i % kThreads].push_back(root->GetArrayItem(i));
        shares[(i + 1) % kThreads].push_back(root->Get("[" + std::to_string(i) + "].tags[1]"));
    }
    root.reset();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (auto& share : shares)
        threads.emplace_back([&ready, &share] {
            // A start gate: each thread counts itself in and waits until all four have arrived, so
            // that the releases overlap instead of running one after another.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (auto& node : share) {
                ASSERT_NE(node, nullptr);
                node.reset();
            }
        });
    for (auto& thread : threads) thread.join();
}

TEST(MyJsonMemory, ScannedChildrenOwnTheirTextsAndASecondScanReplacesThem) {
    auto object = JsonNode_Object::New();
    {
        // The text is destroyed at the end of this block, so the check after it reads the keys and
        // values when their source no longer exists.
        auto text = std::make_unique<std::string>(R"({"long key beyond sixteen":"long value beyond sixteen","n":[1,{"m":2}]})");
        ScanObj scan{*text, 0};
        object->Scan(scan);
    }
    EXPECT_EQ(object->ToString(), R"({"long key beyond sixteen":"long value beyond sixteen","n":[1,{"m":2}]})");
    // This handle is held across the second scan, which drops the object's old members; the node
    // must survive its removal from the tree.
    JsonNodePtr inner = object->Get("n[1]");
    std::string second = R"({"only":true})";
    ScanObj scan{second, 0};
    object->Scan(scan);
    EXPECT_EQ(object->ToString(), R"({"only":true})");
    EXPECT_EQ(inner->ToString(), R"({"m":2})");
}

TEST(MyJsonMemory, FailedParsesOfLargeTextsLeaveNothingBehind) {
    // Under the leak checker: the nodes made before the failure, across many blocks, go.
    for (const std::string& text : {Orders(5000) + "", "{\"a\":" + Orders(5000) + ",\"a\":1}",
                                    "[" + Orders(5000) + ",{\"b\":x}]"}) {
        // The first text alone is well formed and starts with "[{". The second starts with "{" and
        // fails on its repeated key, the third starts with "[[" and fails on the bare x.
        if (text.front() == '[' && text[1] != '[') {
            EXPECT_EQ(MyJson::Parse(text)->GetListCount(), 5000);
            continue;
        }
        EXPECT_THROW(MyJson::Parse(text), FormatException);
    }
}
