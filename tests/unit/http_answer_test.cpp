/*
 * Feeds raw HTTP answers to HttpAnswer and checks the state, status, body or problem it arrives
 * at. Cases() supplies a table of answers, Read cuts each one into pieces and optionally signals
 * the end of the stream, and the parameterized test repeats this with several piece sizes, since a
 * network may split an answer anywhere. Separate tests cover long chunked bodies, the behaviour
 * after a failure and the wording of problems.
 */
#include "plc/network/http_answer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quelbar::net {
namespace {

using State = HttpAnswer::State;

// One row of the table. For a row that expects NeedMore only the state is compared, so its last
// three values carry no meaning.
struct AnswerCase {
  const char* name;
  std::string bytes;
  bool streamEnds;  // the server closes after the bytes
  // The limit is inclusive: with 4, a body of four bytes is accepted and one of five is TooBig.
  std::size_t maxBody;
  State state;
  HttpsStatus problem;  // when Failed
  int status;           // when Done
  std::string body;     // when Done
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// Ends after a header line, without the blank line that closes a head, so each case can add its
// own headers and must add the blank line itself.
const std::string kOkHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// The rows run from complete answers through bodies over the cap to malformed or cut-off ones. An
// announced size is judged before its data arrives: after a 3-byte chunk under a cap of 4, the
// size line "2" fails at once because 3 + 2 is 5. Chunk sizes are hexadecimal, so "A" and "1" give
// the 11 bytes "0123456789!". Too many digits make a size line malformed whatever its value, as
// the 16-digit form of 1 shows, whereas thirteen f digits are still read as a number and are
// TooBig.
std::vector<AnswerCase> Cases() {
  // One MiB, far above the bodies in the table, so that rows using it do not meet the cap unless
  // they announce a huge size.
  const std::size_t big = 1 << 20;
  return {
      {"ContentLength", kOkHead + "Content-Length: 7\r\n\r\n[1,2,3]", false, big, State::Done, HttpsStatus::Ok, 200,
       "[1,2,3]"},
      {"ContentLengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, big, State::Done, HttpsStatus::Ok,
       200, ""},
      {"BytesAfterTheAnswerIgnored", kOkHead + "Content-Length: 2\r\n\r\n{}HTTP/1.1 500 X\r\n", false, big, State::Done,
       HttpsStatus::Ok, 200, "{}"},
      {"Chunked", kOkHead + "Transfer-Encoding: chunked\r\n\r\n3\r\n[1,\r\n4\r\n2,3]\r\n0\r\n\r\n", false, big,
       State::Done, HttpsStatus::Ok, 200, "[1,2,3]"},
      {"ChunkedUpperHexExtensionsAndTrailers",
       kOkHead + "Transfer-Encoding: gzip, Chunked\r\n\r\n" + "A;name=value;x\r\n0123456789\r\n1 ; ext\r\n!\r\n" +
           "0\r\nX-Trailer: yes\r\nX-Other: 1\r\n\r\n",
       false, big, State::Done, HttpsStatus::Ok, 200, "0123456789!"},
      {"ChunkedWinsOverContentLength",
       kOkHead + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", false, big,
       State::Done, HttpsStatus::Ok, 200, "ab"},
      {"BareLineFeedsAndNoReason", "HTTP/1.0 200\nContent-Length: 2\n\nok", false, big, State::Done, HttpsStatus::Ok,
       200, "ok"},
      {"InterimAnswerSkipped", "HTTP/1.1 100 Continue\r\n\r\n" + kOkHead + "Content-Length: 1\r\n\r\nx", false, big,
       State::Done, HttpsStatus::Ok, 200, "x"},
      {"BodyToTheEnd", kOkHead + "\r\n[\"all\",\"of it\"]", true, big, State::Done, HttpsStatus::Ok, 200,
       "[\"all\",\"of it\"]"},
      {"BodyToTheEndNeedsTheEnd", kOkHead + "\r\n[\"all\"", false, big, State::NeedMore, HttpsStatus::Ok, 0, ""},
      {"NoContentHasNoBody", "HTTP/1.1 204 No Content\r\n\r\n", false, big, State::Done, HttpsStatus::Ok, 204, ""},
      {"ServerErrorIsStillAnAnswer", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfail", false, big,
       State::Done, HttpsStatus::Ok, 500, "fail"},
      {"BodyExactlyAtTheCap", kOkHead + "Content-Length: 4\r\n\r\nabcd", false, 4, State::Done, HttpsStatus::Ok, 200,
       "abcd"},
      {"ChunksExactlyAtTheCap", kOkHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n", false, 4,
       State::Done, HttpsStatus::Ok, 200, "abcd"},

      {"ContentLengthOverTheCap", kOkHead + "Content-Length: 5\r\n\r\n", false, 4, State::Failed, HttpsStatus::TooBig, 0, ""},
      {"HugeContentLength", kOkHead + "Content-Length: 999999999999999999\r\n\r\n", false, big, State::Failed,
       HttpsStatus::TooBig, 0, ""},
      {"ChunksOverTheCap", kOkHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\n", false, 4, State::Failed,
       HttpsStatus::TooBig, 0, ""},
      {"HugeChunkSize", kOkHead + "Transfer-Encoding: chunked\r\n\r\nfffffffffffff\r\n", false, big, State::Failed,
       HttpsStatus::TooBig, 0, ""},
      {"BodyToTheEndOverTheCap", kOkHead + "\r\n12345", false, 4, State::Failed, HttpsStatus::TooBig, 0, ""},

      {"NoAnswerAtAll", "", true, big, State::Failed, HttpsStatus::Closed, 0, ""},
      {"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"Http2Preface", "HTTP/2 200\r\n\r\n", false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"StatusNotThreeDigits", "HTTP/1.1 20 OK\r\n\r\n", false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"StatusRunsOn", "HTTP/1.1 2000 OK\r\n\r\n", false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"HeaderWithoutColon", kOkHead + "Content-Length 2\r\n\r\nok", false, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"HeaderNameWithSpace", kOkHead + "Content Length: 2\r\n\r\nok", false, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"ContentLengthNotANumber", kOkHead + "Content-Length: -1\r\n\r\n", false, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"ContentLengthsDisagree", kOkHead + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"ChunkSizeNotHex", kOkHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"ChunkSizeEmpty", kOkHead + "Transfer-Encoding: chunked\r\n\r\n\r\n", false, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"ChunkSizeTooManyDigits", kOkHead + "Transfer-Encoding: chunked\r\n\r\n0000000000000001\r\n", false, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"ChunkLongerThanItsSize", kOkHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"EndsWithinTheHead", "HTTP/1.1 200 OK\r\nContent-Le", true, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"EndsWithinAFixedBody", kOkHead + "Content-Length: 10\r\n\r\n12345", true, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"EndsWithinAChunk", kOkHead + "Transfer-Encoding: chunked\r\n\r\n8\r\n1234", true, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"EndsBeforeTheLastChunk", kOkHead + "Transfer-Encoding: chunked\r\n\r\n2\r\n12\r\n", true, big, State::Failed,
       HttpsStatus::BadAnswer, 0, ""},
      {"EndsWithinTheTrailers", kOkHead + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n", true, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"HeadOverItsCap", kOkHead + "X-Padding: " + std::string(kMaxAnswerHead, 'x') + "\r\n\r\n", false, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"HeadOverItsCapWithoutALineEnd", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxAnswerHead, 'x'), false, big,
       State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"EndlessInterimAnswers", [] {
         // Each interim answer is 25 bytes and complete in itself. Repeating it until the total
         // passes kMaxAnswerHead shows that the head cap applies to their sum; a count restarted
         // for each one would never reach it.
         std::string bytes;
         while (bytes.size() <= kMaxAnswerHead) bytes += "HTTP/1.1 100 Continue\r\n\r\n";
         return bytes;
       }(),
       false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
      {"ChunkLineOverItsCap", kOkHead + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e') + "\r\n",
       false, big, State::Failed, HttpsStatus::BadAnswer, 0, ""},
  };
}

// Feeds the bytes in pieces of the given size, then the end if the case has one.
HttpAnswer Read(const AnswerCase& answerCase, std::size_t pieceSize) {
  // The state returned by Feed is ignored on purpose: pieces keep coming after Done or Failed, so
  // the result must not change once it is reached.
  HttpAnswer answer(answerCase.maxBody);
  // pieceSize must not be zero, or the loop would not advance. An empty answer skips the loop,
  // leaving FeedEnd as the sole event.
  for (std::size_t at = 0; at < answerCase.bytes.size(); at += pieceSize) {
    // substr shortens the last piece when fewer bytes are left.
    answer.Feed(std::string_view(answerCase.bytes).substr(at, pieceSize));
  }
  if (answerCase.streamEnds) answer.FeedEnd();
  return answer;
}

class HttpAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswerTest, ReadsTheSameWhateverThePieces) {
  const AnswerCase& expected = GetParam();
  // Single bytes split every line end and number, 7 cuts at shifting places, and size + 1 delivers
  // everything in one call while staying above zero for the empty answer.
  for (std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, expected.bytes.size() + 1}) {
    SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
    const HttpAnswer answer = Read(expected, pieceSize);
    // Stops this case on a wrong state, because status, body and problem are meaningful only in
    // the state they belong to.
    ASSERT_EQ(answer.state(), expected.state) << answer.problem().text;
    if (expected.state == State::Failed) {
      EXPECT_EQ(answer.problem().status, expected.problem) << answer.problem().text;
      // A failure must also explain itself, whatever its status.
      EXPECT_FALSE(answer.problem().text.empty());
    } else if (expected.state == State::Done) {
      EXPECT_EQ(answer.status(), expected.status);
      EXPECT_EQ(answer.body(), expected.body);
    }
  }
}

// GoogleTest builds test names from these, so each must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Answers, HttpAnswerTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(HttpAnswer, ManySmallChunksAreNotHeldToTheHeadCap) {
  // 64 KiB in 7-byte chunks: four times the head's cap in chunk lines alone.
  std::string bytes = kOkHead + "Transfer-Encoding: chunked\r\n\r\n";
  std::string body;
  // Adds whole chunks until 64 KiB is reached: 9363 chunks, 65541 body bytes and 46815 bytes of
  // chunk framing. A count that added all chunk lines to the head would refuse this valid answer.
  while (body.size() < 64 * 1024) {
    bytes += "7\r\n[1,2,3]\r\n";
    body += "[1,2,3]";
  }
  bytes += "0\r\n\r\n";
  // The body cap of 1 MiB lies well above the body, so a failure here could not come from it.
  HttpAnswer answer(1 << 20);
  ASSERT_EQ(answer.Feed(bytes), State::Done) << answer.problem().text;
  EXPECT_EQ(answer.body(), body);
}

TEST(HttpAnswer, StopsTakingBytesOnceItHasFailed) {
  HttpAnswer answer(4);
  // The announced 5 exceeds the cap of 4, so the failure comes with the head, before any body
  // byte.
  EXPECT_EQ(answer.Feed(kOkHead + "Content-Length: 5\r\n\r\n"), State::Failed);
  EXPECT_EQ(answer.Feed("abcde"), State::Failed);
  EXPECT_EQ(answer.FeedEnd(), State::Failed);
  // The first problem has to survive the later calls; neither the extra bytes nor the end of the
  // stream may replace it.
  EXPECT_EQ(answer.problem().status, HttpsStatus::TooBig);
  EXPECT_EQ(answer.problem().text, "the answer's body of 5 bytes exceeds 4 bytes");
}

TEST(HttpAnswer, ProblemsQuoteWhatTheServerSentReadably) {
  HttpAnswer answer(100);
  // The explicit length of 14 is needed because the fifth byte is zero and would end a plain C
  // string: five control bytes, seven letters and the line end.
  answer.Feed(std::string("\x16\x03\x01\x02\x00garbage\r\n", 14));
  ASSERT_EQ(answer.state(), State::Failed);
  // Each unprintable byte is shown as one question mark, and the line end is left out of the
  // quote.
  EXPECT_EQ(answer.problem().text, "not an HTTP/1.x answer: \"?????garbage\"");
}

}  // namespace
}  // namespace quelbar::net
