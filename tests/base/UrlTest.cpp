#include "fenwix/base/Url.h"

#include <gtest/gtest.h>

namespace {

TEST(BaseUrl, CredentialsAreMaskedWhereverAUrlAppears) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"http://user:secret@127.0.0.1:8080/Update/x", "http://user:***@127.0.0.1:8080/Update/x"},
        {"https://token@host/x", "https://***@host/x"},
        {"http://user:p@ss:w@rd@host", "http://user:***@host"}, // the last @ ends the user part
        {"http://user:secret@host?a=b@c", "http://user:***@host?a=b@c"},
        {"http://host/path@not-a-user", "http://host/path@not-a-user"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"Download http://a:b@h/1 failed: see http://c:d@h/2", "Download http://a:***@h/1 failed: see http://c:***@h/2"},
        {"'http://a:b@h' quoted", "'http://a:***@h' quoted"},
        {"no url at all: a@b", "no url at all: a@b"},
        {"", ""},
        {"http://", "http://"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base::MaskUrlCredentials(c.text), c.masked) << c.text;
    }
}

} // namespace
