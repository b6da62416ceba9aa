// The pieces every route of `zelvik serve` is made of: reading a request's
// parameters with their bounds, and answering in JSON, a bad request with
// its 4xx status and a message, never with a crash.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "output/json_text.h"

namespace zelvik_tool {

// The longest prefix, key or value in a request.
constexpr size_t kLongestText = 4096;

// Thrown by a route to answer with `status` and `message`.
struct BadRequest {
  int status;
  std::string message;
};

void answerJson(httplib::Response& response, int status, const Json& body);
void answerError(httplib::Response& response, const BadRequest& bad);

// The text under `name`, as putText puts it, and beside it, under
// `name`_shown, the form that `zelvik dump` prints when that differs: a
// right-to-left override, a zero-width space or a control character shown
// as an escape, so that no key passes for another on the page.
void putShownText(Json& object, const std::string& name, std::string_view bytes);

// A whole number in [smallest, largest], or `otherwise` when absent.
int32_t numberParameter(const httplib::Request& request, const char* name, int32_t otherwise, int32_t smallest,
                        int32_t largest);

// A text of at most kLongestText bytes without a zero byte, given once; the
// empty text when it is absent and not `required`.
std::string textParameter(const httplib::Request& request, const char* name, bool required);

// A route that answers a BadRequest with its status and anything else that
// it throws with a 500.
template <typename Handle>
httplib::Server::Handler guarded(Handle handle) {
  return [handle](const httplib::Request& request, httplib::Response& response) {
    try {
      handle(request, response);
    } catch (const BadRequest& bad) {
      answerError(response, bad);
    } catch (const std::exception&) {
      answerError(response, {500, "the server could not answer"});
    }
  };
}

}  // namespace zelvik_tool
