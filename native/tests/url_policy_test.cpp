/*
 * Sends URLs through the open_external_url command and checks which ones reach the platform's
 * opener, and in what form. Every call to open_url gets a new fake window and platform, so nothing
 * carries over from one row to the next. The check for links the page tries to navigate to is
 * called directly, as it returns a target or nothing.
 */
#include "url_policy.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "commands.h"

using pendyx::Answer;
using pendyx::CommandContext;
using pendyx::Json;
using pendyx::testing::FakePlatform;
using pendyx::testing::FakeWindow;

namespace {

struct Opened {
  Answer<Json> outcome;
  std::vector<pendyx::OpenTarget> opened;
};

Opened open_url(const std::string& url, const std::string& opener_error = "") {
  FakeWindow window;
  FakePlatform host;
  host.open_error = opener_error;
  CommandContext ctx{window, host};
  // A handler that never calls back leaves this text, which fails the success rows and matches
  // none of the fragments expected in the refusal rows. The outcome is read as soon as
  // invoke_handler returns, so the answer has to arrive during the call.
  Answer<Json> outcome = Answer<Json>::failed("no answer");
  pendyx::invoke_handler("open_external_url", {{"url", url}}, ctx, [&](Answer<Json> o) { outcome = o; });
  return {outcome, host.opened};
}

struct PassCase {
  const char* url;
  bool is_path;
  const char* handed_over;
};

TEST(OpenExternalUrl, AllowedSchemesReachTheOpener) {
  const PassCase cases[] = {
      {"https://example.org/a?b=c#d", false, "https://example.org/a?b=c#d"},
      {"HTTPS://x", false, "HTTPS://x"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080/"},
      {"mailto:a@b", false, "mailto:a@b"},
      {"MailTo:someone@example.org?subject=Hi", false, "MailTo:someone@example.org?subject=Hi"},
      {"file:///tmp/notes%20folder/a.md", true, "/tmp/notes folder/a.md"},
      {"file://localhost/tmp/a.md", true, "/tmp/a.md"},
      {"FILE:///tmp/a.md", true, "/tmp/a.md"},
  };
  for (const auto& c : cases) {
    Opened r = open_url(c.url);
    EXPECT_TRUE(r.outcome.ok()) << c.url << ": " << r.outcome.error();
    // Success carries no data, so the answer is a JSON null.
    EXPECT_EQ(r.outcome.value(), nullptr);
    ASSERT_EQ(r.opened.size(), 1u) << c.url;
    EXPECT_EQ(r.opened[0].is_local_path, c.is_path) << c.url;
    EXPECT_EQ(r.opened[0].text, c.handed_over) << c.url;
  }
}

struct RefuseCase {
  const char* url;
  // A fragment of the error. A refused scheme is quoted as typed, so "JavaScript" keeps its
  // capitals and " https" its leading space, which shows that the input is not trimmed.
  const char* error_mentions;
};

TEST(OpenExternalUrl, OtherTargetsAreRefusedAndNothingIsOpened) {
  const RefuseCase cases[] = {
      {"javascript:alert(1)", "\"javascript\""}, {"JavaScript:alert(1)", "\"JavaScript\""},
      {"data:text/html,<b>x</b>", "\"data\""},   {"notepad", "no scheme"},
      {"rel/path/file.txt", "no scheme"},        {"", "no scheme"},
      {"/usr/bin/xterm", "no scheme"},           {" https://x", "\" https\""},
      {"ftp://example.org", "\"ftp\""},          {"pendyx://localhost/index.html", "\"pendyx\""},
      {"file://otherhost/share/x", "otherhost"}, {"file:relative/x", "file:relative/x"},
      {"file:///tmp/%FF%FE", "Unicode"},
  };
  for (const auto& c : cases) {
    Opened r = open_url(c.url);
    EXPECT_FALSE(r.outcome.ok()) << c.url;
    EXPECT_NE(r.outcome.error().find(c.error_mentions), std::string::npos) << c.url << " -> " << r.outcome.error();
    // An error alone is not enough: the opener must not have been called either.
    EXPECT_TRUE(r.opened.empty()) << c.url;
  }
  EXPECT_NE(open_url("javascript:x").outcome.error().find("scheme not allowed"), std::string::npos);
}

TEST(RefusedNavigation, OnlyWebAndMailAddressesOpenElsewhere) {
  EXPECT_EQ(pendyx::external_target_for_navigation("https://example.org/x")->text, "https://example.org/x");
  EXPECT_EQ(pendyx::external_target_for_navigation("mailto:a@b")->text, "mailto:a@b");
  for (const char* uri :
       {"file:///etc/passwd", "javascript:alert(1)", "pendyx://localhost/x", "about:blank", "data:,x"})
    EXPECT_FALSE(pendyx::external_target_for_navigation(uri)) << uri;
}

TEST(OpenExternalUrl, TheOpenersFailureIsTheAnswer) {
  // The address itself is allowed, so the failure can only come from the opener, and its text must
  // arrive unchanged.
  Opened r = open_url("https://example.org", "Operation not supported");
  EXPECT_FALSE(r.outcome.ok());
  EXPECT_EQ(r.outcome.error(), "Operation not supported");
}

}  // namespace
