#pragma once
// What a request of the ERP's REST clients carries, read from the HTTP request: the path's
// segments, the parameters in their order of arrival (query string, then the body for POST, PUT
// and PATCH: multipart fields with quoted-printable undone, a URL-encoded form, or body lines),
// parameter objects ({"ObjectType":"toParam", ...}) with their Encoded flag and Base64 values, the
// control fields (datacompression, dwservereventname in its toObject, toParam or plain Base64
// forms, ...) and the binary transport's "binarydata" part, kept as sent. Query values decode
// %XX only: "+" stays a plus (the clients send raw Base64 there). A pure function of the request,
// so a fuzz target can call it. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rest/HttpMessage.h"
#include "platform/rest/ServerEvents.h"

namespace rest {

struct WireValue {
  enum Kind { Text, Integer, Boolean, Null };
  Kind kind = Text;
  // Text: the value (Base64 undone when Encoded). Also for a JSON number out of the 64-bit range,
  // kept as its text so that reading it as a number fails with the event's own error.
  std::string text;
  std::int64_t integer = 0;
  bool boolean = false;
  // A parameter object: its Encoded flag and value type, as sent.
  bool isParamObject = false;
  bool encoded = false;
  std::string valueType;
  std::string direction;  // "odIN", "odOUT", "odINOUT"
};

struct WireParam {
  std::string name;
  WireValue value;
};

struct WireRequest {
  bool verbKnown = false;
  RequestType verb = rtGet;
  // The path's segments, URL-decoded; empty ones (a trailing slash) dropped.
  std::vector<std::string> segments;
  // Parameters in order of arrival; a repeated name keeps its first occurrence.
  std::vector<WireParam> params;
  // Control fields.
  bool compress = false;        // datacompression
  bool encodeStrings = true;    // dwencodestrings
  bool binaryRequest = false;   // binaryrequest
  bool useCript = false;        // dwusecript
  std::string eventsComponent;  // dwservereventname after its first "."
  // The "binarydata" multipart part (the binary parameter stream), as sent.
  bool hasBinaryData = false;
  std::string binaryData;
  // Not empty when the request cannot be read: answered 400 with this text.
  std::string error;
};

WireRequest decodeWireRequest(const HttpRequest& request);

}  // namespace rest

#include "platform/rest/JsonInput.h"

namespace rest {

// One parameter object ({"ObjectType":"toParam", ..., "NAME":value}) already parsed: its name (the
// key after the four fixed ones) and value. False with `error` set when its encoded value is no
// Base64; false with `error` empty when the JSON is no parameter object.
bool readParamObject(const nlohmann::json& object, std::string& name, WireValue& value, std::string& error);

}  // namespace rest
