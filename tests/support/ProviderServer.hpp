#pragma once
// A local stand-in for a guest model provider's HTTP API on 127.0.0.1 (libsoup), speaking the
// provider's published wire format: OpenAI and xAI (Bearer key; GET /v1/models, POST
// /v1/chat/completions with {model, messages}), Google's Gemini API (x-goog-api-key; GET
// /v1beta/models?pageSize&pageToken with nextPageToken paging, POST
// /v1beta/models/<model>:generateContent with "contents"/"parts"). It checks the method, path,
// key header and body of every request and answers each way a real provider can fail: a wrong
// key (OpenAI 401 invalid_api_key; xAI 400 with the message in "error"; Google 400
// INVALID_ARGUMENT with reason API_KEY_INVALID), too many requests (429), an account out of
// credit (OpenAI 429 insufficient_quota; xAI 429 with its sentence in "error", or 403 for a new
// team that never had credits), a server error (500), a redirect to another address, or no
// answer at all. xAI's error bodies carry a category in "code" and the sentence in "error".
// Every request is logged.
// Runs on the GLib main context: a test turns the loop while a client waits on a worker.
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestServer.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

class ProviderServer {
public:
    enum class Kind { openai, xai, gemini };
    // outOfCredit: the account's credit is spent; teamWithoutCredits: xAI's answer to a team that
    // never bought any (the others answer it as outOfCredit).
    enum class Mode { good, badKey, rateLimited, outOfCredit, teamWithoutCredits, serverError, redirect, silent };

    struct Seen {
        std::string method;
        std::string path;
        std::string query;
        std::map<std::string, std::string> headers;
        std::string body;
        bool wellFormed = true;  // method, path, key header and body as the API asks
    };

    ProviderServer(Kind kind, std::string goodKey) : kind_(kind), goodKey_(std::move(goodKey)) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &ProviderServer::handle, this, nullptr);
        port_ = listenOnLoopback(server_);
        models_ = kind == Kind::openai ? std::vector<std::string>{"gpt-6.2-astra", "text-embedding-3-large", "gpt-5-mini"}
                  : kind == Kind::xai  ? std::vector<std::string>{"grok-4.7", "grok-3-mini"}
                                       : std::vector<std::string>{"gemini-4-carbon", "gemini-3-flash", "text-embedding-9",
                                                                  "gemini-2-pro", "gemini-4-lite"};
    }
    ~ProviderServer() {
        // Held answers end with their connections.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    ProviderServer(const ProviderServer&) = delete;
    ProviderServer& operator=(const ProviderServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The provider's real origin, which the client's debug origin map sends here.
    std::string realOrigin() const {
        return kind_ == Kind::openai ? "https://api.openai.com"
               : kind_ == Kind::xai  ? "https://api.x.ai"
                                     : "https://generativelanguage.googleapis.com";
    }
    void setMode(Mode m) { mode_ = m; }
    void redirectTo(std::string base) { redirectBase_ = std::move(base); }
    // Gemini answers its model list in pages of this many.
    void setPageSize(size_t n) { pageSize_ = n; }
    const std::vector<Seen>& seen() const { return seen_; }
    // The words of a chat answer for a request body; "" keeps the fixed answer.
    void setReply(std::function<std::string(const std::string& body)> reply) { reply_ = std::move(reply); }
    // The same words for every chat request.
    void setReply(std::string words) {
        reply_ = [words](const std::string&) { return words; };
    }
    const std::vector<std::string>& models() const { return models_; }

private:
    static std::string header(SoupServerMessage* msg, const char* name) {
        const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
        return v ? v : "";
    }

    void answer(SoupServerMessage* msg, int status, const std::string& body) {
        soup_server_message_set_status(msg, status, nullptr);
        soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    }

    std::string presentedKey(SoupServerMessage* msg) const {
        if (kind_ == Kind::gemini) return header(msg, "x-goog-api-key");
        std::string auth = header(msg, "Authorization");
        return auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "";
    }

    // The shape each API asks of a request; a request that breaks it is logged as such.
    bool wellFormed(const Seen& s, SoupServerMessage* msg) const {
        bool keyHeader = kind_ == Kind::gemini ? !header(msg, "x-goog-api-key").empty()
                                               : header(msg, "Authorization").rfind("Bearer ", 0) == 0;
        if (!keyHeader) return false;
        if (s.method == "GET") return s.path == (kind_ == Kind::gemini ? "/v1beta/models" : "/v1/models");
        if (s.method != "POST" || header(msg, "Content-Type") != "application/json") return false;
        auto body = JSONValue::parse(s.body);
        if (!body || !body->isObject()) return false;
        if (kind_ == Kind::gemini) {
            auto contents = (*body)["contents"];
            const auto* list = contents ? contents->arrayItems() : nullptr;
            return s.path.rfind("/v1beta/models/", 0) == 0 && s.path.find(":generateContent") != std::string::npos &&
                   list && !list->empty() && (*list)[0]["parts"];
        }
        auto messages = (*body)["messages"];
        return s.path == "/v1/chat/completions" && body->stringAt("model") && messages && messages->arrayItems();
    }

    std::string badKeyBody(const std::string& key) const {
        // Providers quote the key masked: its first few and last few characters.
        std::string masked = key.size() > 8 ? key.substr(0, 3) + "*****" + key.substr(key.size() - 4) : "***";
        if (kind_ == Kind::openai)
            return R"({"error":{"message":"Incorrect API key provided: )" + masked +
                   R"(. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
        if (kind_ == Kind::xai)
            return R"({"code":"Client specified an invalid argument","error":"Incorrect API key provided: )" + masked +
                   R"(. You can obtain an API key from https://console.x.ai."})";
        return R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com","metadata":{"service":"generativelanguage.googleapis.com"}}]}})";
    }

    std::string modelsBody(const std::string& query) const {
        if (kind_ != Kind::gemini) {
            std::string out = R"({"object":"list","data":[)";
            for (size_t i = 0; i < models_.size(); ++i)
                out += (i ? "," : "") + std::string(R"({"id":")") + models_[i] +
                       R"(","object":"model","created":1700000000,"owned_by":"system"})";
            return out + "]}";
        }
        size_t start = 0;
        if (auto at = query.find("pageToken="); at != std::string::npos) start = std::stoul(query.substr(at + 10));
        std::string out = R"({"models":[)";
        size_t end = std::min(models_.size(), start + pageSize_);
        for (size_t i = start; i < end; ++i) {
            bool embed = models_[i].find("embedding") != std::string::npos;
            out += (i > start ? "," : "") + std::string(R"({"name":"models/)") + models_[i] + R"(","displayName":")" +
                   models_[i] + R"(","supportedGenerationMethods":[)" +
                   (embed ? R"("embedContent"])" : R"("generateContent","countTokens"])") + "}";
        }
        out += "]";
        if (end < models_.size()) out += R"(,"nextPageToken":")" + std::to_string(end) + "\"";
        return out + "}";
    }

    std::string chatBody(const Seen& s) const {
        if (kind_ == Kind::gemini) {
            std::string words = reply_ ? reply_(s.body) : std::string();
            if (words.empty()) words = "Hello from Gemini.";
            return R"({"candidates":[{"content":{"parts":[{"text":)" + JSONValue(words).json() +
                   R"(}],"role":"model"},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":4,"totalTokenCount":5}})";
        }
        auto body = JSONValue::parse(s.body);
        std::string model = body ? body->stringOr("model") : "";
        std::string words = reply_ ? reply_(s.body) : std::string();
        if (words.empty()) words = "Hello from the guest.";
        return R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":)" + JSONValue(model).json() +
               R"(,"choices":[{"index":0,"message":{"role":"assistant","content":)" + JSONValue(words).json() +
               R"(},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":4,"total_tokens":5}})";
    }

    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<ProviderServer*>(data);
        Seen s;
        s.method = soup_server_message_get_method(msg);
        s.path = path;
        if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) s.query = q;
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
        const char *name, *value;
        while (soup_message_headers_iter_next(&it, &name, &value)) s.headers[name] = value;
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        if (body && body->length) s.body.assign(body->data, body->length);
        s.wellFormed = self->wellFormed(s, msg);
        self->seen_.push_back(s);

        switch (self->mode_) {
            case Mode::silent:
                soup_server_message_pause(msg);
                self->held_.push_back(msg);
                return;
            case Mode::redirect: {
                std::string to = self->redirectBase_ + s.path + (s.query.empty() ? "" : "?" + s.query);
                soup_server_message_set_redirect(msg, 307, to.c_str());
                return;
            }
            case Mode::rateLimited:
                if (self->kind_ == Kind::gemini)
                    return self->answer(msg, 429, R"({"error":{"code":429,"message":"Resource has been exhausted (e.g. check quota).","status":"RESOURCE_EXHAUSTED"}})");
                if (self->kind_ == Kind::xai)
                    return self->answer(msg, 429, R"({"code":"Some resource has been exhausted","error":"Too many requests: your team has reached its requests per second limit for this model. Please slow down."})");
                return self->answer(msg, 429, R"({"error":{"message":"Rate limit reached for requests","type":"requests","param":null,"code":"rate_limit_exceeded"}})");
            case Mode::teamWithoutCredits:
                if (self->kind_ == Kind::xai)
                    return self->answer(msg, 403, R"({"code":"The caller does not have permission to execute the specified operation","error":"Your newly created teams doesn't have any credits yet. You can purchase credits on https://console.x.ai/team/c853730f-fe0f-4537-b8a2-0e6e33c8342d."})");
                [[fallthrough]];
            case Mode::outOfCredit:
                if (self->kind_ == Kind::xai)
                    return self->answer(msg, 429, R"({"code":"Some resource has been exhausted","error":"Your team 8c268de0-42ec-4474-b4b6-4c92c1f97827 has either used all available credits or reached its monthly spending limit. To continue making API requests, please purchase more credits or raise your spending limit."})");
                return self->answer(msg, 429, R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})");
            case Mode::serverError:
                return self->answer(msg, 500, R"({"error":{"message":"The server had an error while processing your request. Sorry about that!","type":"server_error","param":null,"code":null}})");
            case Mode::badKey:
            case Mode::good:
                break;
        }
        std::string key = self->presentedKey(msg);
        if (self->mode_ == Mode::badKey || key != self->goodKey_) {
            int status = self->kind_ == Kind::openai ? 401 : 400;
            return self->answer(msg, status, self->badKeyBody(key));
        }
        if (!s.wellFormed) return self->answer(msg, 400, R"({"error":{"message":"bad request"}})");
        if (s.method == "GET") return self->answer(msg, 200, self->modelsBody(s.query));
        return self->answer(msg, 200, self->chatBody(s));
    }

    Kind kind_;
    std::string goodKey_;
    Mode mode_ = Mode::good;
    std::string redirectBase_;
    size_t pageSize_ = 2;
    std::vector<std::string> models_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::vector<Seen> seen_;
    std::function<std::string(const std::string&)> reply_;
    std::vector<SoupServerMessage*> held_;
};

}  // namespace tarvish::test
