#include "platform/rest/ServicePooler.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/rest/PoolerDB.h"

namespace rest {

namespace {

std::array<unsigned char, 32> digestOf(const std::string& text) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

// Standard Base64 (padding optional); false on any other character.
bool decodeBase64(const std::string& text, std::string& out) {
  out.clear();
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else if (c == '=')
      break;
    else
      return false;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return true;
}

const char* typeName(ObjectValue type) {
  switch (type) {
    case ovInteger:
      return "Integer";
    case ovLargeint:
      return "LargeInt";
    default:
      return "String";
  }
}

std::string outJson(const Params& params, JsonMode mode) {
  std::string out;
  bool first = true;
  if (mode == jmPureJSON) {
    out = "{";
    for (const Param& param : params.items()) {
      if (param.direction() != pdOut) continue;
      if (!first) out += ',';
      first = false;
      appendJsonString(out, param.name());
      out += ':';
      out += param.toJson();
    }
    return out + "}";
  }
  out = "{\"Params\":[";
  for (const Param& param : params.items()) {
    if (param.direction() != pdOut) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"Name\":";
    appendJsonString(out, param.name());
    out += ",\"Type\":\"";
    out += typeName(param.type());
    out += "\",\"Direction\":\"OUT\",\"Value\":";
    out += param.toJson();
    out += '}';
  }
  return out + "]}";
}

void setIn(Params& params, const std::string& name, const nlohmann::json* number, const std::string& text) {
  Param* param = params.find(name);
  if (!param) param = &params.add(name, ovString, pdIn);
  if (param->direction() != pdIn) return;
  if (number && number->is_number_integer())
    param->setAsLargeInt(number->get<std::int64_t>());
  else
    param->setAsString(text);
}

// A JSON object body as parameters; false when the body is not one.
bool jsonParams(const std::string& body, Params& params) {
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) return false;
  for (const auto& [name, value] : document.items()) {
    if (value.is_null()) continue;
    if (value.is_string())
      setIn(params, name, nullptr, value.get<std::string>());
    else
      setIn(params, name, &value, value.dump());
  }
  return true;
}

bool verbOf(const std::string& method, RequestType& verb) {
  if (method == "GET" || method == "HEAD")
    verb = rtGet;
  else if (method == "POST")
    verb = rtPost;
  else if (method == "PUT")
    verb = rtPut;
  else if (method == "PATCH")
    verb = rtPatch;
  else if (method == "DELETE")
    verb = rtDelete;
  else
    return false;
  return true;
}

void answer(HttpResponse& response, int status, std::string body) {
  response.status = status;
  response.body = std::move(body);
}

void refuse(HttpResponse& response) {
  response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"REST\", charset=\"UTF-8\"");
  answer(response, 401, "Unauthorized");
}

}  // namespace

ServicePooler::ServicePooler() = default;

ServicePooler::~ServicePooler() { stop(); }

void ServicePooler::setAuthentication(const std::string& user, const std::string& password) {
  config_.authentication = true;
  config_.userDigest = digestOf(user);
  config_.passwordDigest = digestOf(password);
}

void ServicePooler::clearAuthentication() {
  config_.authentication = false;
  config_.userDigest.fill(0);
  config_.passwordDigest.fill(0);
}

bool ServicePooler::start(std::string& error) {
  if (active()) return true;
  HttpServerOptions options;
  options.port = port_;
  options.threads = threads_;
  auto config = std::make_shared<const Config>(config_);
  return http_.start(
      options,
      [config](const HttpRequest& request, HttpResponse& response) { handle(*config, request, response); },
      error);
}

void ServicePooler::stop() { http_.stop(); }

bool ServicePooler::authorized(const Config& config, const HttpRequest& request) {
  // Without configured credentials nothing that needs them is let through.
  if (!config.authentication) return false;
  const std::string header = request.header("Authorization");
  if (!startsWithNoCase(header, "Basic ")) return false;
  std::string decoded;
  if (!decodeBase64(header.substr(6), decoded)) return false;
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  const auto user = digestOf(decoded.substr(0, colon));
  const auto password = digestOf(decoded.substr(colon + 1));
  // Both comparisons always run, in constant time.
  const int userDiffers = CRYPTO_memcmp(user.data(), config.userDigest.data(), user.size());
  const int passwordDiffers = CRYPTO_memcmp(password.data(), config.passwordDigest.data(), password.size());
  return (userDiffers | passwordDiffers) == 0;
}

void ServicePooler::handle(const Config& config, const HttpRequest& request, HttpResponse& response) {
  if (request.path == "/") {
    response.contentType = "text/html; charset=utf-8";
    answer(response, 200, config.defaultPage);
    return;
  }
  std::string name = request.path.substr(1);
  const bool poolerRequest = startsWithNoCase(name, "pooler/");
  if (poolerRequest) name.erase(0, 7);
  RequestType verb;
  if (!config.factory || name.empty() || name.find('/') != std::string::npos ||
      !verbOf(request.method, verb)) {
    answer(response, 404, "Not Found");
    return;
  }
  if (poolerRequest) {
    if (!authorized(config, request)) {
      refuse(response);
      return;
    }
    std::unique_ptr<ServerMethodModule> module = config.factory();
    PoolerDB* pooler = module->pooler(name);
    if (!pooler || verb != rtPost) {
      answer(response, 404, "Not Found");
      return;
    }
    response.contentType = "application/json; charset=utf-8";
    answer(response, 200, pooler->executeCommand(request.body));
    return;
  }
  std::unique_ptr<ServerMethodModule> module = config.factory();
  const ServerEvent* event = module->events().find(name);
  if ((!event || event->needAuthorization) && !authorized(config, request)) {
    refuse(response);
    return;
  }
  if (!event) {
    answer(response, 404, "Not Found");
    return;
  }

  Params params;
  for (const ParamDef& def : event->params) params.add(def.name, def.type, def.direction);
  for (const auto& [key, value] : request.params) setIn(params, key, nullptr, value);
  if (!request.body.empty() &&
      !startsWithNoCase(request.contentType(), "application/x-www-form-urlencoded")) {
    const bool declaresIn = std::any_of(event->params.begin(), event->params.end(),
                                        [](const ParamDef& def) { return def.direction == pdIn; });
    if (!(declaresIn && startsWithNoCase(request.contentType(), "application/json") &&
          jsonParams(request.body, params)))
      setIn(params, "UNDEFINED", nullptr, request.body);
  }

  std::string result;
  if (event->onReplyByType) {
    std::vector<std::string> headers;
    headers.reserve(request.headers.size());
    for (const auto& [key, value] : request.headers) headers.push_back(key + ": " + value);
    int statusCode = 200;
    event->onReplyByType(params, result, verb, statusCode, headers);
    // A code below 200 is no final HTTP answer: it goes out as a refused request.
    answer(response, statusCode >= 200 && statusCode <= 599 ? statusCode : 400, std::move(result));
    return;
  }
  if (event->onReply) event->onReply(params, result);
  response.contentType = "application/json; charset=utf-8";
  answer(response, 200, result.empty() ? outJson(params, event->jsonMode) : std::move(result));
}

}  // namespace rest
