#include "platform/rest/ServicePooler.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <optional>
#include <unordered_map>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/db/StopGuard.h"
#include "platform/rest/BinaryParams.h"
#include "platform/rest/Envelope.h"
#include "platform/rest/PoolerDB.h"
#include "platform/rest/WireRequest.h"

namespace rest {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// Empty when OpenSSL cannot digest: then no credentials match (two failed digests would be equal).
std::optional<std::array<unsigned char, 32>> digestOf(std::string_view text) {
  // Fetched once: EVP_sha256() looks the implementation up again, under a lock, at every digest.
  // Kept to the end of the process, as OpenSSL's own cleanup may run before static destructors.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (!sha256 || EVP_Digest(text.data(), text.size(), digest.data(), &length, sha256, nullptr) != 1)
    return std::nullopt;
  return digest;
}

void answer(HttpResponse& response, int status, std::string body) {
  response.status = status;
  response.body = std::move(body);
}

// A 200 answer, compressed when the request asked for it.
void answerOk(HttpResponse& response, const WireRequest& wire, const char* type, std::string body) {
  response.contentType = type;
  answer(response, 200, wire.compress ? compressAnswer(body) : std::move(body));
}

void refuse(HttpResponse& response) {
  response.headers.emplace_back("WWW-Authenticate", R"(Basic realm="Protected Space...",  charset="UTF-8")");
  answer(response, 401, "Unauthorized");
}

// The declared parameters, then the request's (and those of `streamed`): a declared one takes the
// request's value (IN and INOUT) and Encoded flag; others arrive as IN texts. With
// `requestDirections`, a declared IN parameter the request sends as odOUT or odINOUT is answered
// back (the pooler echoes them).
Params fill(const ParamTable& table, const WireRequest& wire, std::size_t firstExtraSegment,
            bool requestDirections = false, const std::vector<WireParam>& streamed = {}) {
  Params params = table.declared;
  params.setEncodeStrings(wire.encodeStrings);
  // Positions of the parameters the request adds, by lower-case name: a request of many
  // parameters costs no more per parameter.
  std::unordered_map<std::string, std::size_t> added;
  const auto put = [&](const std::string& name, const WireValue& value) {
    std::string key = core::lowerAscii(name);
    const auto declared = table.positions.find(key);
    bool isNew = false;
    std::size_t at = 0;
    if (declared != table.positions.end()) {
      at = declared->second;
    } else {
      const auto [found, inserted] = added.emplace(std::move(key), params.items().size());
      isNew = inserted;
      at = found->second;
    }
    Param* param = isNew ? &params.add(name, ovString, pdIn) : &params.items()[at];
    if (!isNew && requestDirections && param->direction() == pdIn &&
        (value.direction == "odINOUT" || value.direction == "odOUT"))
      param->setDirection(pdInOut);
    param->setFromRequest(true);
    if (value.isParamObject) param->setRequestValueType(value.valueType);
    if (value.isParamObject && param->type() == ovString) param->setEncoded(value.encoded);
    if (!param->isIn()) return;
    switch (value.kind) {
      case WireValue::Null:
        param->clear();
        break;
      case WireValue::Integer:
        param->setAsLargeInt(value.integer);
        break;
      case WireValue::Boolean:
        param->setAsBoolean(value.boolean);
        break;
      case WireValue::Text:
        param->setAsString(value.text);
        break;
    }
  };
  for (std::size_t i = firstExtraSegment; i < wire.segments.size(); ++i) {
    WireValue value;
    value.text = wire.segments[i];
    put(std::to_string(i - firstExtraSegment), value);
  }
  for (const WireParam& p : wire.params) put(p.name, p.value);
  for (const WireParam& p : streamed) put(p.name, p.value);
  return params;
}

std::string withoutClass(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

void runPooler(const WireRequest& wire, ServerMethodModule& module, const std::string& method,
               const ParamTable& declared, HttpResponse& response) {
  // The binary transport brings the parameters in one stream and is answered in the same form.
  const bool binary = wire.binaryRequest;
  std::vector<WireParam> streamed;
  std::string streamError;
  if (binary) readBinaryParams(wire.binaryData, streamed, streamError);
  Params params = fill(declared, wire, wire.segments.size(), true, streamed);
  const auto reply = [&] {
    const bool failed = params.byName("Error").asBoolean();
    if (binary) {
      response.contentType = "application/octet-stream";
      answer(response, 200,
             wire.compress ? compressAnswer(writeBinaryParams(params)) : writeBinaryParams(params));
    } else {
      answerOk(response, wire, kJson, datawareAnswer(params, wire.encodeStrings, failed));
    }
  };
  if (binary && (!wire.hasBinaryData || !streamError.empty())) {
    params.byName("Error").setAsBoolean(true);
    params.byName("MessageError")
        .setAsString(core::base64Encode(streamError.empty() ? "Parte binarydata ausente" : streamError));
    reply();
    return;
  }
  const Param* named = params.find("Pooler");
  const std::string poolerName = named ? named->asString() : std::string();
  if (core::iequals(method, "GetPoolerList")) {
    std::string list;
    for (const std::string& name : module.poolerNames()) list += (list.empty() ? "" : "|") + name;
    params.byName("Error").setAsBoolean(false);
    params.byName("MessageError").setAsString("");
    params.byName("Result").setAsString(list);
    reply();
    return;
  }
  PoolerDB* pooler = module.pooler(withoutClass(poolerName));
  if (!pooler && core::iequals(method, "EchoPooler")) {
    response.contentType = kJson;
    answer(response, 405, R"({"MESSAGE":"NOK", "RESULT":"Invalid Pooler Name..."})");
    return;
  }
  if (!pooler) {
    // A status other than 200 would make the client drop the text; its message shows only so.
    params.byName("Error").setAsBoolean(true);
    params.byName("MessageError").setAsString(core::base64Encode("Invalid Pooler Name..."));
  } else if (core::iequals(method, "EchoPooler")) {
    params.byName("Error").setAsBoolean(false);
    params.byName("MessageError").setAsString("");
    params.byName("Result").setAsString(poolerName);
  } else {
    pooler->run(method, params, wire.encodeStrings, binary);
  }
  reply();
}

}  // namespace

ServicePooler::ServicePooler() = default;

ServicePooler::~ServicePooler() { stop(); }

void ServicePooler::setAuthentication(const std::string& user, const std::string& password) {
  config_.authentication = true;
  config_.userDigest = digestOf(user).value_or(std::array<unsigned char, 32>{});
  config_.passwordDigest = digestOf(password).value_or(std::array<unsigned char, 32>{});
}

void ServicePooler::clearAuthentication() {
  config_.authentication = false;
  config_.userDigest.fill(0);
  config_.passwordDigest.fill(0);
}

bool ServicePooler::start(std::string& error) {
  if (active()) return true;
  // The pooler's parameter declarations are built now rather than by the first request.
  poolerMethodTable("");
  auto config = std::make_shared<const Config>(config_);
  auto throttle = std::make_shared<AuthThrottle>(
      log_ ? log_ : [](const std::string&) {}, throttleClock_, throttleSettings_,
      throttleTimer_ ? throttleTimer_() : nullptr);
  // Credentials are checked once, as soon as the headers are in, so no body of an unknown client
  // is read; every request the handler sees passed here. An address that keeps failing waits
  // for its answers, the right password included, so that timing tells a guesser nothing.
  const auto gate = [config, throttle](const HttpRequest& head, const std::string& peer) {
    Admission admission;
    // No credentials at all guesses nothing (a monitor, a client's first try before the
    // challenge): it is challenged at once and slows no one.
    if (!head.hasHeader("Authorization")) {
      admission.admit = false;
      refuse(admission.refusal);
      return admission;
    }
    const AuthThrottle::Decision decision = throttle->attempt(peer);
    admission.delay = decision.delay;
    if (decision.refuseUnchecked || !authorized(*config, head)) {
      throttle->failed(peer);
      admission.admit = false;
      refuse(admission.refusal);
    }
    return admission;
  };
  if (!http_.start(
          options_,
          [config](const HttpRequest& request, HttpResponse& response) {
            handle(*config, request, response);
          },
          error, gate))
    return false;
  throttle_ = std::move(throttle);
  return true;
}

void ServicePooler::stop() {
  {
    // A stop of the program does not wait for a request's long statement.
    const db::StopGuard guard;
    http_.stop();
  }
  if (throttle_) throttle_->flush();
  throttle_.reset();
}

bool ServicePooler::authorized(const Config& config, const HttpRequest& request) {
  // Without configured credentials nothing is let through.
  if (!config.authentication) return false;
  const std::string header = request.header("Authorization");
  if (header.size() < 6 || !core::iequals(std::string_view(header).substr(0, 6), "Basic ")) return false;
  const auto decoded = core::base64Decode(header.substr(6));
  if (!decoded) return false;
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  const std::string_view credentials = *decoded;
  const auto user = digestOf(credentials.substr(0, colon));
  const auto password = digestOf(credentials.substr(colon + 1));
  if (!user || !password) return false;
  // Both comparisons always run, in constant time.
  const int userDiffers = CRYPTO_memcmp(user->data(), config.userDigest.data(), user->size());
  const int passwordDiffers = CRYPTO_memcmp(password->data(), config.passwordDigest.data(), password->size());
  return (userDiffers | passwordDiffers) == 0;
}

void ServicePooler::handle(const Config& config, const HttpRequest& request, HttpResponse& response) {
  const WireRequest wire = decodeWireRequest(request);
  if (!wire.error.empty()) {
    answer(response, 400, wire.error);
    return;
  }
  // The pooler's methods take the binary transport; the events do not.
  if (wire.binaryRequest && (wire.segments.empty() || !poolerMethodParams(wire.segments.back()))) {
    answer(response, 400, "Requisição binária (binaryrequest) não suportada por este servidor");
    return;
  }
  if (wire.useCript) {
    answer(response, 400, "Criptografia (dwusecript) não suportada por este servidor");
    return;
  }
  if (wire.segments.empty()) {
    answerOk(response, wire, "text/html; charset=utf-8", config.defaultPage);
    return;
  }
  if (!wire.verbKnown || (!config.methods && !config.factory)) {
    answer(response, 404, "Event not found...");
    return;
  }

  std::unique_ptr<ServerMethodModule> module = config.methods ? config.methods->create() : config.factory();
  const ServerEvents& events = config.methods ? config.methods->events() : module->events();
  const std::string& eventName = wire.segments.size() == 1 ? wire.segments[0] : wire.segments[1];
  const std::string component =
      wire.segments.size() == 1 ? wire.eventsComponent : withoutClass(wire.segments[0]);
  const ServerEvent* event =
      component.empty() || core::iequals(component, events.name()) ? events.find(eventName) : nullptr;
  if (!event) {
    const std::string& method = wire.segments.back();
    if (const ParamTable* declared = poolerMethodTable(method)) {
      runPooler(wire, *module, method, *declared, response);
      return;
    }
    answer(response, 404, "Event not found...");
    return;
  }

  Params params = fill(event->table, wire, 2);
  std::string result;
  if (event->onReplyByType || event->onModuleReplyByType) {
    std::vector<std::string> headers;
    headers.reserve(request.headers.size());
    for (const auto& [key, value] : request.headers) headers.push_back(key + ": " + value);
    int statusCode = 200;
    replyByType(*event, *module, params, result, wire.verb, statusCode, headers);
    // A code below 200 is no final HTTP answer: it goes out as a refused request.
    const int status = statusCode >= 200 && statusCode <= 599 ? statusCode : 400;
    if (status == 200) {
      answerOk(response, wire, "text/plain; charset=utf-8", std::move(result));
    } else {
      answer(response, status, std::move(result));
    }
    return;
  }
  reply(*event, *module, params, result);
  if (result.empty())
    result =
        event->jsonMode == jmDataware ? datawareAnswer(params, wire.encodeStrings) : pureJsonAnswer(params);
  answerOk(response, wire, kJson, std::move(result));
}

}  // namespace rest
