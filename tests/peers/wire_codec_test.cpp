#include "peers/validation-service/wire_codec.h"

#include "service_fixture.h"

#include <QJsonArray>

using namespace validation;

namespace {

struct DecodeCase {
    const char* what;
    std::string form;   // the inflated request text, bytes as sent
    FormFields fields;  // expected, when it decodes
};

TEST(WireCodec, DecodesFormsAsAnHtmlFormEncodesThem)
{
    const std::vector<DecodeCase> cases{
        {"& and = inside a value", "act=Login&pwd=a%26b%3Dc", {{"act", "Login"}, {"pwd", "a&b=c"}}},
        {"+ and %20 are spaces, %2B a plus", "v=x+y%20z%2B", {{"v", "x y z+"}}},
        {"one trailing NUL is dropped", std::string("act=LocalIp\0", 12), {{"act", "LocalIp"}}},
        {"percent-encoded GBK", "usr=%D5%C5%C8%FD", {{"usr", "张三"}}},
        {"raw GBK bytes", "usr=" + gbk("张三"), {{"usr", "张三"}}},
        {"empty values stay", "act=VPNLogin&game=&lanIp", {{"act", "VPNLogin"}, {"game", ""}, {"lanIp", ""}}},
        {"empty pairs are skipped", "a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"only the first = splits", "data=[{\"k\":1}]=x", {{"data", "[{\"k\":1}]=x"}}},
    };
    for (const DecodeCase& c : cases) {
        const FormResult result = decode_form(c.form);
        ASSERT_TRUE(result.form) << c.what << ": " << result.error;
        EXPECT_EQ(result.form->fields(), c.fields) << c.what;
    }
}

TEST(WireCodec, RefusesMalformedFormsWithAReason)
{
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"only a NUL", std::string(1, '\0')},
        {"NUL inside", std::string("act=A\0&b=1", 10)},
        {"% without two hex digits", "pwd=100%"},
        {"% with a non-hex digit", "pwd=%G1"},
        {"half a GBK character", "usr=%D5"},
        {"not GBK", "usr=\xFF\xFF"},
        {"repeated key", "usr=a&usr=b"},
        {"empty key", "=value"},
    };
    for (const auto& [what, form] : cases) {
        const FormResult result = decode_form(form);
        EXPECT_FALSE(result.form) << what;
        EXPECT_FALSE(result.error.empty()) << what;
    }
}

// No action takes more than a few fields: a form of many more is refused
// before it costs anything.
TEST(WireCodec, TakesAtMostTheCappedNumberOfFields)
{
    const auto form_of = [](size_t count) {
        std::string form = "act=Login";
        for (size_t i = 1; i < count; ++i)
            form += "&f" + std::to_string(i) + "=v";
        return form;
    };
    const FormResult most = decode_form(form_of(kMaxFormFields));
    ASSERT_TRUE(most.form) << most.error;
    EXPECT_EQ(most.form->fields().size(), kMaxFormFields);
    for (const size_t count : {kMaxFormFields + 1, size_t{100000}}) {
        const FormResult over = decode_form(form_of(count));
        EXPECT_FALSE(over.form) << count;
        EXPECT_NE(over.error.find("字段过多"), std::string::npos) << over.error;
    }
    EXPECT_FALSE(decode_form(form_of(kMaxFormFields - 1) + "&f1=again").form) << "repeated key at the cap";
}

TEST(WireCodec, InflatesOnlyWholeStreamsWithinTheLimit)
{
    const std::string plain(5000, 'a');
    const std::string stream = deflate_zlib(plain);
    EXPECT_EQ(inflate_zlib(stream, 5000), plain);
    EXPECT_FALSE(inflate_zlib(stream, 4999)) << "a body that inflates past the limit";
    EXPECT_FALSE(inflate_zlib(stream.substr(0, stream.size() - 3), 5000)) << "cut stream";
    EXPECT_FALSE(inflate_zlib(stream + "x", 5000)) << "bytes after the stream";
    EXPECT_FALSE(inflate_zlib("act=Login&usr=a", 5000)) << "not zlib";
    EXPECT_FALSE(inflate_zlib("", 5000));

    const FormResult bomb = decode_request_body(deflate_zlib(std::string(kMaxInflatedRequest + 1, 'a')));
    EXPECT_FALSE(bomb.form);
}

TEST(WireCodec, RepliesAreGbkJsonInsideZlib)
{
    const auto body = encode_reply(QJsonObject{{"err", 1}, {"msg", "登录成功"}});
    ASSERT_TRUE(body);
    const auto text = inflate_zlib(*body, 1000);
    ASSERT_TRUE(text);
    // Raw GBK bytes, not \u escapes: the client reads the text in its code page.
    EXPECT_NE(text->find(gbk("登录成功")), std::string::npos) << *text;
    EXPECT_EQ(reply_object(*body).value("msg").toString(), "登录成功");
}

TEST(WireCodec, RefusesTextsTheClientCannotRead)
{
    // 誠 is D5 5C in GBK: a byte-wise JSON reader would take its second byte for an escape.
    EXPECT_FALSE(client_text("誠"));
    EXPECT_FALSE(encode_reply(QJsonObject{{"msg", "誠"}}));
    EXPECT_FALSE(client_text("emoji \xF0\x9F\x98\x80"));
    EXPECT_EQ(client_text("上海电信1"), gbk("上海电信1"));
    // An ASCII backslash is escaped by the JSON writer and reaches the client whole.
    const auto body = encode_reply(QJsonObject{{"msg", "a\\b"}});
    ASSERT_TRUE(body);
    EXPECT_EQ(reply_object(*body).value("msg").toString(), "a\\b");
}

}  // namespace
