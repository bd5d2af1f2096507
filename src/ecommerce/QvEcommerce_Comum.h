#pragma once
// Rules the web clients of this folder share, so that each is written once. Stateless; any thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/core/DateTime.h"

// Whether a request that did not succeed failed because the online store as a whole is
// unavailable or refuses us, rather than refusing that one request (a product it does not know or
// will not take: 400, 404, 409, 422 and any other 4xx). Unavailable: no HTTP answer at all
// (Status_HTTP 0 or less: no connection, time-out, TLS, an answer over its size limit), 401, 403,
// 408, 429, any 5xx, and a 1xx or 3xx (the clients follow no redirect, so one means the address
// no longer leads to the API). Such a request is worth sending again later as it stands.
bool Loja_Indisponivel(long Status_HTTP);

// Whether an image's file name may be stored as it stands inside the configured FTP folder: a name
// holding "/" or "\", or the name "..", would lead out of it (or into another folder).
bool Nome_Imagem_Valido(const std::string& Nome);

// Publishes one image with up to four tries and a pause between two of them (none after the last).
// Envia makes one try and returns whether the file was stored; a try that throws leaves its message
// in Status_Text. When every try failed, Status_Text says how many were made. Returns whether one
// succeeded.
bool Publica_Imagem_Com_Tentativas(const std::function<bool()>& Envia, const std::function<void()>& Pausa,
                                   std::string& Status_Text);

// A status text fit to be shown and logged: every occurrence of one of the configured secrets
// (the key, secret, API key or password; as given, percent-encoded and JSON-escaped, as a store or
// proxy echoing the request's address shows them) and the value of every "oauth_signature" become
// "***". Secrets shorter than four characters are left alone: they would mask letters of every
// message while no key of a store is that short.
std::string Oculta_Segredos(std::string Texto, std::initializer_list<std::string> Segredos);

// Seconds since 1970-01-01 UTC of a civil time of this server's zone (its rules at that instant).
std::int64_t Segundos_Unix(const core::DateTime& Local);
// The same instant as a civil time in UTC.
core::DateTime Local_Para_UTC(const core::DateTime& Local);
