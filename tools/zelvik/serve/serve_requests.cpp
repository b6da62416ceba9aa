/*
 * Turns request parameters into checked values and results into JSON answers. The readers throw
 * BadRequest at the first fault they meet, guarded() catches it around the route, and answerError
 * writes it out through answerJson, so a route needs no error path of its own.
 */
#include "serve/serve_requests.h"

#include "output/text_escape.h"

namespace zelvik_tool {

void answerJson(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(jsonLine(body), "application/json");
}

void answerError(httplib::Response& response, const BadRequest& bad) {
  Json body;
  putText(body, "error", bad.message);
  answerJson(response, bad.status, body);
}

void putShownText(Json& object, const std::string& name, std::string_view bytes) {
  putText(object, name, bytes);
  std::string shown = escapeForTerminal(bytes);
  if (shown != bytes) object[name + "_shown"] = std::move(shown);
}

int32_t numberParameter(const httplib::Request& request, const char* name, int32_t otherwise, int32_t smallest,
                        int32_t largest) {
  if (!request.has_param(name)) return otherwise;
  const std::string text = request.get_param_value(name);
  int64_t number = 0;
  // Nine digits at most keep the sum below 1,000,000,000, so neither the loop nor the cast to
  // int32_t can overflow; a sign fails the digit test, and "007" passes as 7.
  if (text.empty() || text.size() > 9) throw BadRequest{400, std::string(name) + " must be a whole number"};
  for (const char digit : text) {
    if (digit < '0' || digit > '9') throw BadRequest{400, std::string(name) + " must be a whole number"};
    number = number * 10 + (digit - '0');
  }
  if (number < smallest || number > largest)
    throw BadRequest{
        400, std::string(name) + " must lie between " + std::to_string(smallest) + " and " + std::to_string(largest)};
  return static_cast<int32_t>(number);
}

std::string textParameter(const httplib::Request& request, const char* name, bool required) {
  if (request.get_param_value_count(name) > 1) throw BadRequest{400, std::string(name) + " is given twice"};
  // A parameter given with no value, as in key=, counts as given: it passes even when required and
  // comes back as the empty text.
  if (!request.has_param(name)) {
    if (required) throw BadRequest{400, std::string("no ") + name + " given"};
    return {};
  }
  std::string text = request.get_param_value(name);
  if (text.size() > kLongestText)
    throw BadRequest{414, std::string(name) + " is longer than " + std::to_string(kLongestText) + " bytes"};
  if (text.find('\0') != std::string::npos) throw BadRequest{400, std::string(name) + " holds a zero byte"};
  return text;
}

}  // namespace zelvik_tool
