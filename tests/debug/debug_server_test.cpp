// The server over real loopback sockets: line framing, the line limit, the safety rules for foreign
// lines, malformed input, and the stop from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "debug/touch_commands.h"
#include "debug_client.h"

namespace {

using tessarine::DebugHandlers;
using test_support::DebugClient;
using test_support::ServerFixture;

// Runs the debug server on a loopback port through ServerFixture and talks to it with DebugClient,
// which sends raw text and reads replies one line at a time. Replies are compared as exact
// strings, and the client's "<eof>" and "<timeout>" markers tell a closed connection from a silent
// one. For malformed input, random_line makes the lines and classify_request_line predicts what
// each one does to the connection. The last tests end the server by a stop, by quit and by a
// failed bind, and check the result it returns.
constexpr char kPing[] = "{\"ok\":true,\"who\":\"tessarine_native\"}";

// Even with no handler filled in, ping, frame and quit are answered; frame then reports 0.
DebugHandlers ping_only() {
  return DebugHandlers{};
}

TEST(DebugServer, Framing) {
  ServerFixture server(ping_only());
  ASSERT_GT(server.port(), 0);
  {
    DebugClient client(server.port());
    ASSERT_TRUE(client.connected());
    // Two requests in one send: two replies in order.
    ASSERT_TRUE(client.send("{\"cmd\":\"ping\"}\n{\"cmd\":\"frame\"}\n"));
    EXPECT_EQ(client.read_line(), kPing);
    EXPECT_EQ(client.read_line(), "{\"ok\":true,\"frame\":0}");
    // One request over three sends: answered once its LF arrives.
    ASSERT_TRUE(client.send("{\"cmd\""));
    // Half a request must bring no reply, not even an error, so the short wait runs out. The two
    // sends below complete the same line.
    EXPECT_EQ(client.read_line(100), "<timeout>");
    ASSERT_TRUE(client.send(":\"pi"));
    ASSERT_TRUE(client.send("ng\"}\n"));
    EXPECT_EQ(client.read_line(), kPing);
    // CR LF, and the bare word.
    EXPECT_EQ(client.request("{\"cmd\":\"ping\"}\r"), kPing);
    EXPECT_EQ(client.request("ping"), kPing);
    // An empty object is still a JSON object, so the complaint is about the command and not about
    // the format.
    EXPECT_EQ(client.request("{}"), "{\"ok\":false,\"error\":\"unknown command\"}");
  }
  {
    // An over-long line: the error, then the end of the connection.
    DebugClient client(server.port());
    ASSERT_TRUE(client.connected());
    // Ten bytes over the limit and no LF: the server has to refuse on length alone, without
    // waiting for the line to end.
    const std::string big(tessarine::kDebugLineLimit + 10, 'a');
    client.send(big);
    EXPECT_EQ(client.read_line(), "{\"ok\":false,\"error\":\"line too long\"}");
    EXPECT_EQ(client.read_line(), "<eof>");
  }
  {
    // The server serves the next client afterwards.
    DebugClient client(server.port());
    EXPECT_EQ(client.request("ping"), kPing);
  }
}

TEST(DebugServer, ForeignLinesCloseTheConnection) {
  struct Case {
    const char* line;
    const char* reply;  // before the end of the connection; null: none
  };
  // A line ending in an HTTP version gets no reply, even when it starts with a valid request. The
  // others get one error first; 0x130 is no JSON number, so that whole line fails to parse.
  const Case cases[] = {
      {"GET / HTTP/1.1", nullptr},
      {"POST /debug HTTP/1.0", nullptr},
      {"{\"cmd\":\"ping\"} HTTP/1.1", nullptr},
      {"hello", "{\"ok\":false,\"error\":\"request is not a JSON object\"}"},
      {"[1,2]", "{\"ok\":false,\"error\":\"request is not a JSON object\"}"},
      {"{\"cmd\":\"read_io\",\"addr\":0x130}", "{\"ok\":false,\"error\":\"request is not a JSON object\"}"},
  };
  ServerFixture server(ping_only());
  for (const Case& c : cases) {
    DebugClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The ping shows that the connection worked, so the end seen below is caused by the line under
    // test. Each case needs its own client because each one loses its connection.
    EXPECT_EQ(client.request("ping"), kPing);
    client.send(std::string(c.line) + "\n");
    if (c.reply) {
      EXPECT_EQ(client.read_line(), c.reply) << c.line;
    }
    EXPECT_EQ(client.read_line(), "<eof>") << c.line;
  }
}

// Picks one of four kinds of line. Draws 4 and 5 both reach the default, so a whole seed comes up
// twice as often as each other kind. No line contains an LF, so the caller sends exactly one
// request.
std::string random_line(std::mt19937& rng) {
  // Values at or past the range of the number types, such as 18446744073709551615 (2^64 - 1) and
  // 1e400, negative addresses, paths out of the folder and an escaped NUL.
  static const std::vector<std::string> seeds = {
      "{\"cmd\":\"run_frames\",\"n\":99999999999999999999999}",
      "{\"cmd\":\"set_break_pc\",\"value\":1e400}",
      "{\"cmd\":\"read_vram\",\"addr\":-1,\"len\":1e308}",
      "{\"cmd\":\"read_ewram\",\"addr\":18446744073709551615,\"len\":4}",
      "{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1e999,-1e999]],\"frames_per_point\":1e30}",
      "{\"cmd\":\"touch_script\",\"steps\":[{\"f\":-5,\"phase\":\"down\",\"x\":\"nan\"}]}",
      "{\"cmd\":\"savestate_save\",\"path\":\"../../etc/passwd\"}",
      "{\"cmd\":\"fp_save\",\"path\":\"/tmp/x\"}",
      "{\"cmd\":\"symbol\",\"addr\":\"0xFFFFFFFFFFFFFFFFFF\"}",
      "{\"cmd\":\"ping\",\"x\":\"\\ud83d\\ude00\\u0000\"}",
  };
  std::string line;
  switch (rng() % 6) {
    case 0: {  // random bytes without LF
      const size_t n = rng() % 200;
      for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(rng() % 256);
        // An LF here would split the line into two requests and put the replies out of step with
        // the caller's reads.
        if (c == '\n') c = ' ';
        line += c;
      }
      break;
    }
    case 1: {  // truncated JSON
      const std::string& s = seeds[rng() % seeds.size()];
      // The length is below s.size(), so at least the closing brace is lost; it can also be 0,
      // which gives an empty line.
      line = s.substr(0, rng() % s.size());
      break;
    }
    case 2:
      line = (rng() % 2) ? "GET /index.html HTTP/1.1" : "PUT x HTTP/1.0";
      break;
    case 3: {  // deep nesting
      // The brackets balance, so the line stays valid JSON at 1 to 200 levels; depth 2 gives
      // "a":[[1]].
      const size_t depth = 1 + rng() % 200;
      line =
          "{\"cmd\":\"touch_status\",\"a\":" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}";
      break;
    }
    default:
      line = seeds[rng() % seeds.size()];
      break;
  }
  return line;
}

// Every reply is one line; the connection is either still answering ping or closed as the safety rules
// say; the server keeps serving new clients.
TEST(DebugServer, SurvivesMalformedLines) {
  DebugHandlers handlers;
  // Gives the touch_drag, touch_script and touch_status lines a handler to reach.
  handlers.command = tessarine::handle_touch_command;
  ServerFixture server(handlers);
  // The fixed seed gives the same sequence of draws in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int connection = 0; connection < 40; ++connection) {
    DebugClient client(server.port());
    ASSERT_TRUE(client.connected());
    for (int i = 0; i < 8; ++i) {
      const std::string line = random_line(rng);
      const tessarine::LineVerdict verdict = tessarine::classify_request_line(line);
      client.send(line + "\n");
      if (verdict == tessarine::LineVerdict::kCloseSilently) {
        EXPECT_EQ(client.read_line(), "<eof>") << line;
        // The connection is gone, so the rest of its eight lines are dropped and the outer loop
        // connects anew.
        break;
      }
      const std::string reply = client.read_line();
      ASSERT_NE(reply, "<timeout>") << line;
      ASSERT_NE(reply, "<eof>") << line;
      EXPECT_EQ(reply.front(), '{') << line;
      if (verdict == tessarine::LineVerdict::kAnswerAndClose) {
        EXPECT_EQ(client.read_line(), "<eof>") << line;
        break;
      }
      EXPECT_EQ(client.request("ping"), kPing) << "after " << line;
    }
  }
  DebugClient last(server.port());
  EXPECT_EQ(last.request("ping"), kPing);
}

TEST(DebugServer, StopFromAnotherThreadWithAClientConnected) {
  ServerFixture server(ping_only());
  DebugClient client(server.port());
  // The answered ping proves that the server has taken this client, so the stop arrives while a
  // connection is being served.
  ASSERT_EQ(client.request("ping"), kPing);
  const auto start = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(server.result());
  EXPECT_EQ(client.read_line(1000), "<eof>");
}

TEST(DebugServer, StopWhileWaitingForAClientAndBeforeListening) {
  {
    ServerFixture server(ping_only());
    const auto start = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(server.result());
  }
  tessarine::DebugServerState state;
  tessarine::debug_server_state_init(state);
  tessarine::tcp_debug_server_stop(state);
  // The stop was requested before the server ran, and the call must honour it and return true. It
  // runs on the test's own thread, so a forgotten request would leave the test hanging here.
  EXPECT_TRUE(tessarine::tcp_debug_server(state, 0, ping_only()));
}

TEST(DebugServer, QuitEndsTheServer) {
  ServerFixture server(ping_only());
  DebugClient client(server.port());
  EXPECT_EQ(client.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(client.read_line(), "<eof>");
  // Joins without calling stop: the quit command alone has to end the server.
  server.join();
  EXPECT_TRUE(server.result());
}

TEST(DebugServer, BindFailureReturnsFalse) {
  ServerFixture first(ping_only());
  tessarine::DebugServerState state;
  tessarine::debug_server_state_init(state);
  // The first server still holds the port, so the second cannot bind it and returns false, unlike
  // the true after a stop or quit.
  EXPECT_FALSE(tessarine::tcp_debug_server(state, first.port(), ping_only()));
}

}  // namespace
