// Timings of the reporting DLL under its real platform calls, against bare equivalents made from
// the same process: the HTTP exchange, beside the platform's WinHTTP and WinINet (and whether each
// keeps the layer's deadlines), the exports split into registry, debugger-output and network
// time, the batch resend, loading and unloading, the DLL's size, and a growth check over many
// calls and many loads.
//
//   quorvant_bench [--reps N] [--rounds N] [--calls N] [--cycles N] [--growth-only] [--http-host A]
//
// Ratios are printed beside their targets, and the run ends with a table of the senders' and the
// exports' figures and the line "bench: layer R1x, WinHTTP R2x, WinINet R3x of a bare exchange"
// (FAILED in place of a ratio when a send failed). Only the growth check sets the exit code (1 on
// growth).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QuorvantDLL.h"
#include "TestSettings.h"
#include "bench/BenchPeer.h"
#include "bench/DeadlineProbe.h"
#include "bench/ImportHooks.h"
#include "bench/Measure.h"
#include "bench/PlatformSenders.h"
#include "http/HttpClient.h"
#include "http/HttpRequest.h"
#include "reporting/ReportingClient.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::reporting::DestinationAnalytics;
using quorvant::reporting::ReportingClient;

namespace bench {
namespace {

// Open handles found by asking for each handle value's flags, up to 1024 values past the highest
// one found (Wine's GetProcessHandleCount gives 0; its system handle list, queried while other
// processes start and end, crashes Wine 8's server).
DWORD HandlesByProbing() {
    DWORD count = 0;
    ULONG_PTR highest = 0;
    // Handle values are multiples of 4, so 4096 past the highest one found is the 1024 values
    // named above. With the last open handle at 500, the probing goes on to 4592 and stops at
    // 4596. Each handle found moves the limit further out.
    for (ULONG_PTR value = 4; value < highest + 4096 || value < 4096; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            highest = value;
        }
    }
    return count;
}

// Committed private memory: the sum of the process's MEM_PRIVATE regions (Wine's PrivateUsage is
// 0 and its PagefileUsage counts resident pages only).
SIZE_T CommittedPrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    // Regions are walked end to end from address 0: the base and size of one give the address of
    // the next. VirtualQuery fails past the end of the user address space, and the size comparison
    // then ends the loop.
    for (const BYTE *address = nullptr;
         VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const BYTE *>(region.BaseAddress) + region.RegionSize) {
        // Reserved but uncommitted regions cost no memory yet, and images and mapped files are
        // MEM_IMAGE and MEM_MAPPED, so neither is added.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

}  // namespace

ProcessUsage CurrentUsage() {
    ProcessUsage usage;
    // A call that succeeds with a count of 0 is treated like a failed one, because a running
    // process has open handles. Either way the slower probing supplies the number.
    if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0)
        usage.handles = HandlesByProbing();
    usage.privateBytes = CommittedPrivateBytes();
    return usage;
}

}  // namespace bench

namespace {

using namespace bench;

constexpr unsigned short kHttpPort = 80;
constexpr wchar_t kDllName[] = L"QuorvantDLL.dll";
constexpr wchar_t kEmptyDllName[] = L"bench_empty.dll";
const std::wstring kProductKey = L"Software\\Tarvel Systems\\BenchProduct";
const std::wstring kDataKey = kProductKey + L"\\Info\\Data";
// The resend stores posts 1 to 99, under the subkeys Pending1 to Pending99 of the data key.
constexpr int kQueueSize = 99;

// ParseOptions overwrites these defaults and requires the four numbers to be above 0. Several
// loops and divisions rely on that, such as the average of requests per call in MeasureExport.
struct Options {
    int reps = 200;     // samples per median
    int rounds = 5;     // samples of the 99-post resend
    int calls = 10000;  // calls of the growth check
    int cycles = 300;   // loads and unloads of the growth check
    bool growthOnly = false;
    std::string httpHost = TEST_ANALYTICS_HOST;
};

// False means that main must stop with exit code 2. An option that needs a value but comes last
// fails the hasValue test and ends in the usage text, as an unknown word does.
bool ParseOptions(int argc, char **argv, Options *options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--growth-only") {
            options->growthOnly = true;
        } else if (arg == "--reps" && hasValue) {
            options->reps = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && hasValue) {
            options->rounds = std::atoi(argv[++i]);
        } else if (arg == "--calls" && hasValue) {
            options->calls = std::atoi(argv[++i]);
        } else if (arg == "--cycles" && hasValue) {
            options->cycles = std::atoi(argv[++i]);
        } else if (arg == "--http-host" && hasValue) {
            options->httpHost = argv[++i];
        } else {
            std::fprintf(stderr, "usage: quorvant_bench [--reps N] [--rounds N] [--calls N] [--cycles N] "
                                 "[--growth-only] [--http-host A]\n");
            return false;
        }
    }
    // atoi gives 0 for text that does not start with a number, so "--reps abc" is rejected here,
    // as are 0 and negative values.
    return options->reps > 0 && options->rounds > 0 && options->calls > 0 && options->cycles > 0;
}

// A ratio equal to the target counts as met. The verdict is only printed: a MISSED changes neither
// the control flow nor the exit code.
void Verdict(double ratio, double target) {
    std::printf("  ratio %.3f (target <= %.2f: %s)\n", ratio, target, ratio <= target ? "met" : "MISSED");
}

// ---- The HTTP layer against bare Winsock ----

sockaddr_in Address(const std::string &host, unsigned short port) {
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // inet_pton parses a dotted IPv4 address and resolves no names, so the host has to be given in
    // that form.
    inet_pton(AF_INET, host.c_str(), &where.sin_addr);
    return where;
}

// The request of an analytics event hit, in the form the reporting client fills.
quorvant::http::Request HitRequest(const std::string &host) {
    // The cid, an, av and el values are the ones that Product::StoreSteadyState writes to the
    // registry. That keeps this hit close in content and length to one built from the stored
    // state, so change both places together.
    quorvant::http::Request request;
    request.UsePost();
    request.SetPath("/collect");
    request.AddHeader("HOST", host);
    request.AddHeader("Accept", "*/*");
    request.SetContentType("text/html");
    const char *const params[][2] = {
        {"v", "1"}, {"t", "event"}, {"tid", TEST_PRODUCTION_TRACKING_ID},
        {"cid", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"ni", "1"}, {"an", "BenchApp"},
        {"av", "1.0"}, {"ec", "ce_bench"}, {"ea", "SCA_BENCH"}, {"el", "IRONSRC01"},
        {"ds", "reporting_dll"}};
    for (const auto &param : params) request.AddParam(param[0], param[1]);
    return request;
}

// Connects, sends the bytes, reads until the peer closes: true when any response came.
bool BareExchange(const sockaddr_in &peer, const std::string &bytes) {
    SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connect(connection, reinterpret_cast<const sockaddr *>(&peer), sizeof(peer)) != 0) {
        closesocket(connection);
        return false;
    }
    // send may take fewer bytes than offered, so the loop goes on from the count already accepted.
    // An error leaves the loop, and the result then rests on whether the peer still answered.
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int done = send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (done <= 0) break;
        sent += static_cast<size_t>(done);
    }
    char buffer[4096];
    size_t received = 0;
    // The reading ends at 0, when the peer closes, or at an error. No deadline is set here, so the
    // exchange needs a peer that closes its connection after the reply.
    for (int got; (got = recv(connection, buffer, sizeof(buffer), 0)) > 0;) received += static_cast<size_t>(got);
    closesocket(connection);
    return received > 0;
}

bool BareRefused(const sockaddr_in &peer) {
    SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int result = connect(connection, reinterpret_cast<const sockaddr *>(&peer), sizeof(peer));
    // The error is read before closesocket, since a later Winsock call may replace the thread's
    // last error.
    const int error = WSAGetLastError();
    closesocket(connection);
    return result != 0 && error == WSAECONNREFUSED;
}

// Samples of measurements taken in turn, so that drift hits all alike.
std::vector<std::vector<double>> InTurn(int reps, const std::vector<std::function<void()>> &functions) {
    // Ten untimed rounds come first, so that one-time costs such as first use of code and caches
    // stay out of the samples.
    for (int i = 0; i < 10; ++i)
        for (const auto &function : functions) function();
    std::vector<std::vector<double>> samples(functions.size());
    // Sample i of every function comes from the same round. PairedRatio needs that alignment, so a
    // function's sample must not be dropped from one vector alone.
    for (int i = 0; i < reps; ++i)
        for (size_t k = 0; k < functions.size(); ++k) samples[k].push_back(TimeOnce(functions[k]));
    return samples;
}

// The median of the ratios of samples taken side by side: steadier than a ratio of medians when
// the machine's load changes during the run.
double PairedRatio(const std::vector<double> &measured, const std::vector<double> &reference) {
    // Times of 120, 300 and 330 against references of 100, 200 and 300 give ratios of 1.2, 1.5 and
    // 1.1, whose median is 1.2; the ratio of the medians would be 300 / 200 = 1.5. Pairs with a
    // reference of 0 are left out to avoid a division by zero.
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size() && i < reference.size(); ++i)
        if (reference[i] > 0) ratios.push_back(measured[i] / reference[i]);
    return Median(ratios);
}

// The debugger-output writes of one send's trace, with texts of the same lengths.
void WriteTrace(const std::vector<std::string> &pieces) {
    // Each piece is a debugger write of its own, so the number of pieces counts towards the cost
    // as well as their lengths. Joining them would measure something else.
    for (const std::string &piece : pieces) OutputDebugStringA(piece.c_str());
}

// The figures of one sender or export: median, 10th and 90th percentiles in microseconds, and the
// median of its per-sample ratios to the bare exchange of the same round.
struct Figures {
    double median = 0;
    double p10 = 0;
    double p90 = 0;
    double ratio = 0;
};

// This form takes all samples as valid and serves the exports. The senders go through the overload
// for Samples, which first drops the failed rounds.
Figures FiguresOf(const std::vector<double> &times, const std::vector<double> &bare) {
    return {Median(times), Percentile(times, 0.1), Percentile(times, 0.9), PairedRatio(times, bare)};
}

// What the run ends with: a table of the figures and the line of the three senders' ratios.
struct Summary {
    struct Row {
        std::string name;
        Figures figures;
        std::string note;  // empty, or why the figures do not count
    };
    std::vector<Row> rows;
    // This text stays unless RunHttpLayer replaces it, either with the three ratios or with the
    // reason why it could not listen.
    std::string lastLine = "bench: no exchange measured";
};

// One way of sending the hit, measured in turn with the others.
struct Sender {
    std::string name;
    std::function<bool()> send;  // true when the whole expected response came
    // It is 0 for the senders that only write the trace or make a client. For them a good sample
    // is one in which the peer saw no matching request.
    size_t requests;             // requests with the hit's body that the peer sees per send
};

// A sender's samples. A sample is good when the send got its whole response and the peer saw its
// requests with the hit's body: a send that fails is not timed as a fast one.
struct Samples {
    // The two vectors run in parallel: entry i of both belongs to round i. Failed rounds keep
    // their place, so that the samples of two senders can still be paired by index.
    std::vector<double> times;
    std::vector<bool> good;
    size_t Failed() const { return static_cast<size_t>(std::count(good.begin(), good.end(), false)); }
};

// The senders in turn, reps rounds after 10 untimed ones.
std::vector<Samples> SendersInTurn(int reps, const BenchPeer &peer, const std::vector<Sender> &senders) {
    for (int i = 0; i < 10; ++i)
        for (const Sender &sender : senders) sender.send();
    std::vector<Samples> samples(senders.size());
    for (int i = 0; i < reps; ++i) {
        for (size_t k = 0; k < senders.size(); ++k) {
            // The peer's count is read around each send on its own, so a request is credited to
            // the sender that ran in between.
            const size_t before = peer.Matched();
            bool answered = false;
            samples[k].times.push_back(TimeOnce([&] { answered = senders[k].send(); }));
            // The count has to match exactly. A send that delivered its request twice is as bad as
            // one that delivered none, since its time would cover two exchanges.
            samples[k].good.push_back(answered && peer.Matched() - before == senders[k].requests);
        }
    }
    return samples;
}

// The figures of the good samples; the ratio pairs only the rounds in which both were good.
Figures FiguresOf(const Samples &measured, const Samples &bare) {
    // Two selections are made. If the measured sender was good in rounds 1, 2 and 3 and the bare
    // one failed in round 2, the median and percentiles use three times and the ratio uses rounds
    // 1 and 3.
    std::vector<double> own, pairedMeasured, pairedBare;
    for (size_t i = 0; i < measured.times.size(); ++i) {
        if (!measured.good[i]) continue;
        own.push_back(measured.times[i]);
        if (i < bare.times.size() && bare.good[i]) {
            pairedMeasured.push_back(measured.times[i]);
            pairedBare.push_back(bare.times[i]);
        }
    }
    return {Median(own), Percentile(own, 0.1), Percentile(own, 0.9), PairedRatio(pairedMeasured, pairedBare)};
}

// The form of the hit for the platform's stacks, read from the request's own text: its path, its
// fields but Host and Content-Length (each stack writes those itself) and its body.
PostForm FormOf(const quorvant::http::Request &request, const std::string &host, unsigned short port) {
    PostForm form;
    form.host = host;
    form.port = port;
    const std::string text = request.GenerateRequestText();
    const size_t headEnd = text.find("\r\n\r\n");
    const size_t startLineEnd = text.find("\r\n");
    // In "POST /collect HTTP/1.1" the first space is at 4, so the path starts at 5. The next space
    // is at 13, which gives 13 - 5 = 8 characters: "/collect".
    const size_t pathStart = text.find(' ') + 1;
    form.path = text.substr(pathStart, text.find(' ', pathStart) - pathStart);
    // headEnd is also where the line break of the last field starts. After that field, line
    // becomes headEnd + 2 and the loop ends without reading into the body.
    for (size_t line = startLineEnd + 2; line < headEnd;) {
        const size_t end = text.find("\r\n", line);
        const std::string field = text.substr(line, end - line);
        const std::string name = field.substr(0, field.find(':'));
        // The comparison ignores case because the hit spells its field "HOST". An exact comparison
        // would let it through, and the stack would be given a second host field.
        if (_stricmp(name.c_str(), "Host") != 0 && _stricmp(name.c_str(), "Content-Length") != 0)
            form.headers += field + "\r\n";
        line = end + 2;
    }
    form.body = request.Body();
    return form;
}

// The 4 skips the line breaks that end the header. What remains is what each sender must return
// for its response to count as whole.
std::string ReplyBody() {
    const std::string &reply = BenchPeer::Reply();
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

// The status alone is not enough: a response cut off in its body has status 200 too, and its
// shorter time would look like a faster send.
bool AnsweredOk(const PostResult &result) {
    return result.complete && result.status == 200 && result.body == ReplyBody();
}

// "POST /collect HTTP/1.1 with HOST, Accept, ..." of a request as received.
std::string HeadOf(const std::string &received) {
    const size_t end = received.find("\r\n\r\n");
    const size_t lineEnd = received.find("\r\n");
    if (received.empty() || end == std::string::npos) return "nothing whole";
    std::string text = received.substr(0, lineEnd) + " with";
    // The condition lets in every field line that starts before the end of the header. The last
    // field ends at position end, which moves at to end + 2 and stops the loop. A request without
    // fields gives the start line and "with" alone.
    for (size_t at = lineEnd + 2; at < end + 2;) {
        const size_t next = received.find("\r\n", at);
        text += (at == lineEnd + 2 ? " " : ", ") + received.substr(at, received.find(':', at) - at);
        at = next + 2;
    }
    return text;
}

// Each sender's request once to a recording peer: its head, and whether its body is the hit's.
void PrintRequestHeads(const std::string &host, const quorvant::http::Request &request) {
    // The peer is asked for port 0, and its actual port is read from peer.Port() afterwards. The
    // form and the senders therefore have to be built once it is listening. It is separate from
    // the timed peer, so recording requests costs the samples nothing.
    LoopbackPeer peer(host, 0);
    if (!peer.Listening()) return;
    const PostForm form = FormOf(request, host, peer.Port());
    const std::vector<std::pair<const char *, std::function<void()>>> senders = {
        {"layer", [&] { quorvant::http::Client().SynchronousRequest(host, peer.Port(), request); }},
        {"WinHTTP", [&] { WinHttpPost(form, quorvant::http::Deadlines{}); }},
        {"WinINet", [&] { WinInetPost(form, quorvant::http::Deadlines{}); }}};
    const std::string body = request.Body();
    for (const auto &sender : senders) {
        const size_t before = peer.RequestCount();
        sender.second();
        const std::vector<std::string> requests = peer.Requests();
        // Without the size check, a sender whose request never arrived would be shown with the
        // request of the sender before it. It gets an empty string instead, which HeadOf reports
        // as "nothing whole".
        const std::string received = requests.size() > before ? requests.back() : std::string();
        const size_t end = received.find("\r\n\r\n");
        const bool sameBody = end != std::string::npos && received.substr(end + 4) == body;
        std::printf("    %s sends %zu bytes: %s; %s\n", sender.first, received.size(), HeadOf(received).c_str(),
                    sameBody ? "the hit's body" : "NOT THE HIT'S BODY");
    }
}

// The last column counts good samples against all of them: 3 failures in 200 rounds print "197/200
// FAILED". The times and the ratio beside it come from the good samples alone.
void PrintFigures(const char *name, const Figures &figures, const Samples &samples) {
    std::printf("  %-44s %8.1f %8.1f %8.1f %7.3f  %zu/%zu%s\n", name, figures.median, figures.p10, figures.p90,
                figures.ratio, samples.times.size() - samples.Failed(), samples.times.size(),
                samples.Failed() != 0 ? " FAILED" : "");
}

// A single failed sample replaces the ratio with FAILED, even though the figures could still be
// computed from the others. This keeps the closing line from presenting a partly failing sender as
// a fast one.
std::string RatioText(const Figures &figures, const Samples &samples) {
    if (samples.Failed() != 0 || samples.times.empty()) return "FAILED";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2fx", figures.ratio);
    return text;
}

// The work has two phases on the same address and port: first the senders against a listening
// peer, then, once that peer is gone, the cost of a refused connection. The summary rows and the
// last line come from the first phase only.
void RunHttpLayer(const Options &options, Summary *summary) {
    std::printf("HTTP layer and the platform's HTTP stacks: one hit to peer %s:%u, a session and a connection per "
                "send, %d samples of each in turn\n",
                options.httpHost.c_str(), kHttpPort, options.reps);
    const sockaddr_in where = Address(options.httpHost, kHttpPort);
    const quorvant::http::Request request = HitRequest(options.httpHost);
    // The bare exchange sends these prepared bytes, so its samples hold no cost for building a
    // request. The client gets the request object and does that work inside its sample.
    const std::string bytes = request.WireText(options.httpHost);
    const std::string requestText = request.GenerateRequestText();
    {
        BenchPeer peer(options.httpHost, kHttpPort, request.Body());
        if (!peer.Listening()) {
            std::printf("  cannot listen on %s:%u\n", options.httpHost.c_str(), kHttpPort);
            summary->lastLine = "bench: no exchange measured (cannot listen on " + options.httpHost + ":80)";
            return;
        }
        PrintRequestHeads(options.httpHost, request);
        const std::string reply = BenchPeer::Reply();
        // This takes the reply's fields without the status line and the blank line. With the first
        // line break at 15 and the header's end at 60, it copies 60 - 15 - 2 = 43 characters from
        // position 17.
        const std::string header = reply.substr(reply.find("\r\n") + 2, reply.find("\r\n\r\n") - reply.find("\r\n") - 2);
        const std::vector<std::string> trace = {"\r\n", requestText, "\r\n\r\n", header, "\r\n", "ok", "\r\n"};
        const PostForm form = FormOf(request, options.httpHost, kHttpPort);
        const quorvant::http::Deadlines deadlines;  // the layer's: 10 s to connect, 20 s for the response
        // The results come back in the order of this list and are picked out by index below, so a
        // sender added or moved here changes the meaning of samples[0] to samples[6].
        const std::vector<Samples> samples = SendersInTurn(
            options.reps, peer,
            {{"layer", [&] { return ReportingClient::SendHttpRequest(options.httpHost, request); }, 1},
             {"bare", [&] { return BareExchange(where, bytes); }, 1},
             {"client",
              [&] {
                  // A new client for each send matches the new session that the platform stacks
                  // open per send. Keeping one client across the rounds would take its start-up
                  // out of the figure.
                  quorvant::http::Client client;
                  const auto response = client.SynchronousRequest(options.httpHost, kHttpPort, request);
                  return response != nullptr && response->status == 200 && response->body == ReplyBody();
              },
              1},
             {"trace", [&] { WriteTrace(trace); return true; }, 0},
             {"start-up", [] { const quorvant::http::Client unused; return true; }, 0},
             {"WinHTTP", [&] { return AnsweredOk(WinHttpPost(form, deadlines)); }, 1},
             {"WinINet", [&] { return AnsweredOk(WinInetPost(form, deadlines)); }, 1}});
        const Samples &layer = samples[0], &bare = samples[1], &client = samples[2], &traced = samples[3],
                      &startup = samples[4], &winHttp = samples[5], &winInet = samples[6];
        // The bare exchange is also compared with itself, which gives the reference row a ratio of
        // 1.
        const Figures layerFigures = FiguresOf(layer, bare), bareFigures = FiguresOf(bare, bare),
                      clientFigures = FiguresOf(client, bare), traceFigures = FiguresOf(traced, bare),
                      startupFigures = FiguresOf(startup, bare), winHttpFigures = FiguresOf(winHttp, bare),
                      winInetFigures = FiguresOf(winInet, bare);
        std::printf("  %-44s %8s %8s %8s %7s  %s\n", "sender (us; ratio to the bare exchange)", "median", "p10", "p90",
                    "ratio", "answered, hit's body");
        PrintFigures("bare blocking Winsock exchange", bareFigures, bare);
        PrintFigures("HTTP layer: quorvant::http::Client", clientFigures, client);
        PrintFigures("  of the layer: made and destroyed unused", startupFigures, startup);
        PrintFigures("the layer with the report's trace: SendHttpRequest", layerFigures, layer);
        PrintFigures(("  of it: trace, " + std::to_string(trace.size()) + " debugger writes").c_str(),
                     traceFigures, traced);
        PrintFigures("WinHTTP, a session per send", winHttpFigures, winHttp);
        PrintFigures("WinINet, a session per send", winInetFigures, winInet);
        // The extra is a difference of medians, while the ratio column is a median of paired
        // ratios. The two can therefore disagree slightly when the machine's load shifts during
        // the run.
        std::printf("  exchange of %zu request bytes; the layer's extra over the bare exchange %.1f us (%.1f us of "
                    "it making and destroying the client, Winsock's start-up and clean-up); the trace adds %.1f us\n",
                    bytes.size(), clientFigures.median - bareFigures.median, startupFigures.median,
                    traceFigures.median);
        // The platform's stacks write no trace: the layer alone is what they would replace.
        Verdict(clientFigures.ratio, std::min(1.35, winHttpFigures.ratio));

        auto note = [](const Samples &s) {
            return s.Failed() == 0 ? std::string()
                                   : std::to_string(s.Failed()) + " of " + std::to_string(s.times.size()) + " FAILED";
        };
        // The trace and the unused client are parts of other rows and not ways of sending, so they
        // do not go into the summary.
        summary->rows.push_back({"bare blocking Winsock exchange", bareFigures, note(bare)});
        summary->rows.push_back({"HTTP layer (quorvant::http::Client)", clientFigures, note(client)});
        summary->rows.push_back({"the layer with the report's trace (SendHttpRequest)", layerFigures, note(layer)});
        summary->rows.push_back({"WinHTTP, a session per send", winHttpFigures, note(winHttp)});
        summary->rows.push_back({"WinINet, a session per send", winInetFigures, note(winInet)});
        summary->lastLine = "bench: layer " + RatioText(clientFigures, client) + ", WinHTTP " +
                            RatioText(winHttpFigures, winHttp) + ", WinINet " + RatioText(winInetFigures, winInet) +
                            " of a bare exchange";
    }
    // The peer went out of scope with the block above, so nothing of this program listens on the
    // port any more and connects should be refused. This untimed request supplies the error text
    // that the trace pieces below need.
    quorvant::http::Client probe;
    probe.SynchronousRequest(options.httpHost, kHttpPort, request);
    const std::vector<std::string> trace = {"\r\n", requestText, "\r\n\r\n", probe.LastErrorText(), "\r\n"};
    // In each function below the call stands before "&& refused". The other way round, one
    // unexpected connection would short-circuit all later calls, and the samples would time
    // nothing.
    bool refused = true;
    const std::vector<std::vector<double>> samples = InTurn(
        options.reps,
        {[&] { refused = !ReportingClient::SendHttpRequest(options.httpHost, request) && refused; },
         [&] { refused = BareRefused(where) && refused; },
         [&] {
             quorvant::http::Client client;
             refused = client.SynchronousRequest(options.httpHost, kHttpPort, request) == nullptr && refused;
         },
         [&] { WriteTrace(trace); }});
    std::printf("  refused host: layer %.1f us, bare connect %.1f us%s\n", Median(samples[0]), Median(samples[1]),
                refused ? "" : "  (SOME CONNECTED)");
    std::printf("    of the layer: HTTP client %.1f us (%.3f x bare), trace of %zu debugger writes %.1f us\n",
                Median(samples[2]), PairedRatio(samples[2], samples[1]), trace.size(), Median(samples[3]));
    // The limit applies to SendHttpRequest including its trace, not to the client alone, whose
    // ratio is printed just above.
    Verdict(PairedRatio(samples[0], samples[1]), 1.3);
}

// ---- Deadlines ----

bool UnderWine(std::string *version) {
    using GetVersion = const char *(__cdecl *)();
    // Wine's ntdll exports wine_get_version and that of Windows does not, so a missing export
    // means real Windows. The module is loaded in every process, which makes GetModuleHandleW
    // enough.
    const auto get = reinterpret_cast<GetVersion>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    if (get == nullptr) return false;
    *version = get();
    return true;
}

// The order of the tests matters. The time of a case that was not set up or did not return says
// nothing, and a send that the guard ended has failed without its own deadline. Only the outcomes
// left after these are judged by FailedEarly and Kept.
std::string OutcomeText(const DeadlineProbe &probe, ProbeCase kind, const ProbeOutcome &outcome) {
    char text[160];
    if (!outcome.measured) return "not measured (the case could not be set up)";
    if (!outcome.returned)
        std::snprintf(text, sizeof(text), "NOT KEPT: no return %u ms after the guard", probe.lastBoundMs);
    else if (outcome.answered)
        std::snprintf(text, sizeof(text), "ANSWERED after %.0f ms (the case is broken)", outcome.elapsedMs);
    else if (outcome.guarded)
        std::snprintf(text, sizeof(text), "NOT KEPT: failed after %.0f ms, when the guard ended it", outcome.elapsedMs);
    else if (probe.FailedEarly(kind, outcome))
        std::snprintf(text, sizeof(text), "failed after %.0f ms, before the deadline", outcome.elapsedMs);
    else
        std::snprintf(text, sizeof(text), "failed after %.0f ms: %s", outcome.elapsedMs,
                      probe.Kept(kind, outcome) ? "kept" : "NOT KEPT, late");
    return text;
}

// Each sender is tried against the three cases with shortened deadlines, and the findings are then
// restated for the 10 s and 20 s that the timed sends use. The last sentences carry over what the
// short deadlines showed; nothing here waits for the long ones.
void RunDeadlines(const Options &options) {
    const DeadlineProbe probe;
    std::string wine;
    const bool underWine = UnderWine(&wine);
    const std::string where = underWine ? " under Wine " + wine : "";
    std::printf("Deadlines, shortened to %u ms to connect and %u ms for the response (the timed sends set 10 s and "
                "20 s)%s\n",
                probe.deadlines.connectMs, probe.deadlines.responseMs, where.c_str());
    std::printf("  cases: connect, to a listener whose accept queue is full; silent, a peer that takes the request and "
                "never answers; dripping, a peer that sends its header, then a body byte every %u ms. A guard ends "
                "each case after %u ms. (Send time-outs go untried: a request this small never fills a socket's "
                "buffer.)\n",
                probe.dripIntervalMs, probe.guardMs);
    const std::string host = options.httpHost;
    const quorvant::http::Request request = HitRequest(host);
    // This turns a platform post function into the shape that the probe calls. The inner function
    // copies post and on because they are parameters of the outer one and end when it returns. The
    // form is built at call time, since the port is known only then.
    auto platform = [host, request](PostResult (*post)(const PostForm &, const quorvant::http::Deadlines &,
                                                       DeadlinesOn),
                                    DeadlinesOn on) {
        return [host, request, post, on](unsigned short port, const quorvant::http::Deadlines &deadlines) {
            return post(FormOf(request, host, port), deadlines, on).complete;
        };
    };
    // The positions are fixed: 0 is the layer, 1 and 2 are WinHTTP with deadlines on every handle
    // and on the session alone, 3 and 4 the same for WinINet. The names below and the indexes in
    // stacks depend on this order.
    const std::vector<ProbeSend> senders = {
        [host, request](unsigned short port, const quorvant::http::Deadlines &deadlines) {
            quorvant::http::Client client(deadlines);
            return client.SynchronousRequest(host, port, request) != nullptr;
        },
        platform(WinHttpPost, DeadlinesOn::EveryHandle), platform(WinHttpPost, DeadlinesOn::SessionOnly),
        platform(WinInetPost, DeadlinesOn::EveryHandle), platform(WinInetPost, DeadlinesOn::SessionOnly)};
    const char *const names[] = {
        "layer's HTTP client (a connect deadline, then one for the whole exchange from the start of sending)",
        "WinHTTP as timed (WinHttpSetTimeouts on the session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT on the request)",
        "WinHTTP with WinHttpSetTimeouts on the session alone",
        "WinINet as timed (CONNECT_TIMEOUT, SEND_TIMEOUT and RECEIVE_TIMEOUT on the session, the connection and the "
        "request)",
        "WinINet with the three time-outs on the session alone"};
    // A case number is used both as an index here and as a ProbeCase, so these names must stay in
    // the order of the enumeration.
    const char *const caseNames[] = {"connect", "silent", "dripping"};
    const std::vector<std::vector<ProbeOutcome>> outcomes = probe.Run(host, senders);
    for (size_t s = 0; s < senders.size(); ++s) {
        std::printf("  %s:\n   ", names[s]);
        for (int c = 0; c < kProbeCases; ++c)
            std::printf(" %s %s%s", caseNames[c], OutcomeText(probe, static_cast<ProbeCase>(c), outcomes[s][c]).c_str(),
                        c + 1 < kProbeCases ? ";" : "\n");
    }
    auto kept = [&](size_t s, ProbeCase kind) {
        return probe.Kept(kind, outcomes[s][static_cast<int>(kind)]);
    };
    // The number is the index of the stack's sender as timed. The next index holds its variant
    // with time-outs on the session alone.
    const std::pair<const char *, size_t> stacks[] = {{"WinHTTP", 1}, {"WinINet", 3}};
    for (const auto &stack : stacks) {
        const size_t timed = stack.second, sessionOnly = stack.second + 1;
        const bool silent = kept(timed, ProbeCase::Silent);
        // The dripping case counts only if the silent one was kept. A stack that fails after
        // silence but lets a slow body run on gets the middle answer, because its limit applies to
        // each wait and not to the whole response.
        const char *response = silent && kept(timed, ProbeCase::Dripping) ? "yes"
                               : silent ? "only against silence: a response that trickles in has no bound"
                                        : "no: a silent peer holds it until the peer gives up";
        std::printf("  %s keeps a 10 s connect deadline: %s; a 20 s response deadline: %s", stack.first,
                    kept(timed, ProbeCase::Connect) ? "yes" : ("no, set but not honoured" + where).c_str(), response);
        if (silent && !kept(sessionOnly, ProbeCase::Silent))
            std::printf("; with its time-outs on the session alone, not even that%s", where.c_str());
        std::printf("\n");
    }
}

// ---- The exports ----

using EventExport = int(__cdecl *)(const char *, const char *, const ReportingConfig *);
using ConversionExport = int(__cdecl *)(const char *, const ReportingConfig *);
using ConfigExport = int(__cdecl *)(const ReportingConfig *);

// The object owns its reference to the DLL, and the function pointers are valid only while it
// lives. In both functions that use it, it is declared after the peers, so the DLL is released
// before they stop.
struct ReportingModule {
    HMODULE module = nullptr;
    EventExport sendAnalytics = nullptr;
    ConversionExport sendConversion = nullptr;
    ConfigExport sendFirstLaunch = nullptr;
    ConfigExport sendPendingPosts = nullptr;

    bool Load() {
        module = LoadLibraryW(kDllName);
        if (module == nullptr) return false;
        Find("fnSendGoogleAnalytics", &sendAnalytics);
        Find("fnSendIronSource", &sendConversion);
        Find("fnSendFirstLaunch", &sendFirstLaunch);
        Find("fnSendPendingPosts", &sendPendingPosts);
        // One missing export makes the load fail as a whole. The module stays set in that case,
        // and the destructor releases it.
        return sendAnalytics && sendConversion && sendFirstLaunch && sendPendingPosts;
    }
    // The type of the pointer passed in selects the signature for the cast. Nothing checks it
    // against the DLL, so the aliases above must agree with the exports in parameters and calling
    // convention.
    template <typename Function>
    void Find(const char *name, Function *function) const {
        *function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    }
    ~ReportingModule() {
        if (module != nullptr) FreeLibrary(module);
    }
};

struct Product {
    // The config points at these arrays and at the text of kProductKey. A Product must therefore
    // outlive the calls that use its config, and a copy would still point into the first object.
    const char *dimensions[2] = {"bench-dimension-1", "bench-dimension-2"};
    const char *metrics[2] = {"1", "2"};
    ReportingConfig config = {};

    Product() {
        config.productKeyPath = kProductKey.c_str();
        config.appName = "BenchApp";
        config.appVersion = "1.0";
        // The count must equal the length of both arrays, as it is the only length that the config
        // carries.
        config.pairCount = 2;
        config.dimensionValues = dimensions;
        config.metricValues = metrics;
    }

    // A product that has reported before: stored install values and client identifier, a
    // distribution and install code that admit conversion reports, and its first launch done.
    static void StoreSteadyState() {
        testreg::WriteString(kDataKey, L"install.name", L"BenchApp");
        testreg::WriteString(kDataKey, L"install.version", L"1.0");
        testreg::WriteString(kDataKey, L"GA.install.cid", L"0f8fad5b-d9cb-469f-a165-70867728950e");
        testreg::WriteString(kDataKey, L"install.dist", L"IRONSRC01");
        testreg::WriteString(kDataKey, L"IS.install.code", L"bench-click-1");
        testreg::WriteDword(kDataKey, L"doneFirstLaunch", 1);
    }
};

// The number only chooses the subkey: 7 writes to Pending7 under the data key. Storing the same
// number again overwrites the values instead of adding a post.
void StorePost(int number) {
    const std::wstring path = kDataKey + L"\\Pending" + std::to_wstring(number);
    testreg::WriteDword(path, L"destination", DestinationAnalytics);
    testreg::WriteString(path, L"category", L"ce_bench");
    testreg::WriteString(path, L"action", L"SCA_BENCH");
}

// The key is opened, not created, so a missing key is simply left alone. MeasureExport runs this
// as a setup step, outside the timed part.
void ClearFirstLaunch() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDataKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"doneFirstLaunch");
        RegCloseKey(key);
    }
}

struct ExportStats {
    double total = 0;
    Figures figures;  // of the totals, the ratio against the bare exchange after each call
    double registry = 0;
    double trace = 0;
    double bare = 0;  // one bare exchange, measured beside each call
    // It is worked out for each sample and reduced to a median afterwards. The printed parts are
    // medians of their own and need not add up exactly to the total.
    double rest = 0;  // total less registry, trace and a bare exchange per request answered
    long long traceWrites = 0;
    long long minCalls = 0;
    long long maxCalls = 0;
    std::vector<long long> byFunction;  // of the last call
    double sends = 0;                   // requests the peers answered, per call
};

// Times the call after its setup, reps times; after each call a bare exchange with the analytics
// peer gives the network's share of that moment.
ExportStats MeasureExport(int reps, const std::vector<BenchPeer *> &peers, const std::function<void()> &setup,
                          const std::function<void()> &call, const std::function<void()> &bareExchange) {
    auto served = [&] {
        size_t count = 0;
        for (BenchPeer *peer : peers) count += peer->Served();
        return count;
    };
    // Five untimed calls with their setup come first, so that the first samples do not carry
    // one-time costs.
    for (int i = 0; i < 5; ++i) {
        setup();
        call();
    }
    ExportStats stats;
    std::vector<double> totals, registry, trace, bare, rest;
    size_t sent = 0;
    for (int i = 0; i < reps; ++i) {
        // The setup runs before the tally is reset and the clock starts, so neither its time nor
        // any counted call belongs to the sample.
        setup();
        ResetTally();
        const size_t before = served();
        const double total = TimeOnce(call);
        // This has to be read before the bare exchange below, which goes to one of the same peers
        // and would be counted as a request of the export.
        const size_t answered = served() - before;
        const ImportTally tally = CurrentTally();
        const double exchange = TimeOnce(bareExchange);
        totals.push_back(total);
        registry.push_back(Microseconds(tally.registry.ticks));
        trace.push_back(Microseconds(tally.debugOutput.ticks));
        bare.push_back(exchange);
        // A total of 900 us with 100 in the registry, 50 in the trace and two requests answered,
        // at 300 for a bare exchange, leaves 900 - 100 - 50 - 600 = 150. The network share is an
        // estimate, so a sample can come out below zero.
        rest.push_back(total - registry.back() - trace.back() - static_cast<double>(answered) * exchange);
        sent += answered;
        // The first sample sets the minimum, because the field starts at 0 and no count would ever
        // be lower.
        stats.minCalls = i == 0 ? tally.registry.calls : std::min(stats.minCalls, tally.registry.calls);
        stats.maxCalls = std::max(stats.maxCalls, tally.registry.calls);
        stats.traceWrites = tally.debugOutput.calls;
        stats.byFunction = tally.callsByFunction;
    }
    // This is an average over all samples, unlike the times. The export line prints it without
    // decimals.
    stats.sends = static_cast<double>(sent) / reps;
    stats.total = Median(totals);
    stats.figures = FiguresOf(totals, bare);
    stats.registry = Median(registry);
    stats.trace = Median(trace);
    stats.bare = Median(bare);
    stats.rest = Median(rest);
    return stats;
}

// The counts are matched by index with HookedFunctionNames, so both must come from the same table.
// With registryOnly set, names that do not start with "Reg" are left out.
std::string ByFunction(const std::vector<long long> &counts, bool registryOnly) {
    std::string text;
    const std::vector<const char *> &names = HookedFunctionNames();
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0 || (registryOnly && std::strncmp(names[i], "Reg", 3) != 0)) continue;
        if (!text.empty()) text += ", ";
        text += std::string(names[i]) + " " + std::to_string(counts[i]);
    }
    return text;
}

void PrintExport(const char *name, const ExportStats &stats, long long designCalls, Summary *summary) {
    std::printf("  %s: total %.1f us (p10 %.1f, p90 %.1f; %.3f x the bare exchange after it)\n", name, stats.total,
                stats.figures.p10, stats.figures.p90, stats.figures.ratio);
    summary->rows.push_back({name, stats.figures, ""});
    std::printf("    registry %.1f us in %lld calls", stats.registry, stats.maxCalls);
    if (stats.minCalls != stats.maxCalls) std::printf(" (min %lld)", stats.minCalls);
    // EXTRA appears only when the largest count of a sample exceeds the design. Fewer calls than
    // designed are not marked, but both numbers are on the line.
    std::printf(" (design %lld%s): %s\n", designCalls, stats.maxCalls > designCalls ? ", EXTRA" : "",
                ByFunction(stats.byFunction, true).c_str());
    std::printf("    network %.0f x %.1f us (bare exchanges) | trace %.1f us in %lld debugger writes | rest %.1f us\n",
                stats.sends, stats.bare, stats.trace, stats.traceWrites, stats.rest);
}

// The steps depend on each other: both peers must listen before an export is called, the DLL must
// be loaded before its imports can be hooked, and the hooks must be in place before the first
// tally. Any failure up to the load skips the whole section and leaves the exit code as it is.
void RunExports(const Options &options, Summary *summary) {
    BenchPeer analyticsPeer(TEST_ANALYTICS_HOST, kHttpPort);
    BenchPeer conversionPeer(TEST_CONVERSION_HOST, kHttpPort);
    if (!analyticsPeer.Listening() || !conversionPeer.Listening()) {
        std::printf("exports: cannot listen on port 80 of %s and %s\n", TEST_ANALYTICS_HOST, TEST_CONVERSION_HOST);
        return;
    }
    ReportingModule dll;
    if (!dll.Load()) {
        std::printf("exports: cannot load %ls: %lu\n", kDllName, GetLastError());
        return;
    }
    // HookImports returns the functions that it did not hook. They are listed because their calls
    // and time then end up in the rest figure.
    for (const std::string &name : HookImports(dll.module))
        std::printf("  import not counted: %s\n", name.c_str());

    Product product;
    Product::StoreSteadyState();
    const std::vector<BenchPeer *> peers = {&analyticsPeer, &conversionPeer};

    // The network's share: a bare exchange of a hit's bytes with the same peer.
    const quorvant::http::Request hit = HitRequest(TEST_ANALYTICS_HOST);
    const std::string hitBytes = hit.WireText(TEST_ANALYTICS_HOST);
    const sockaddr_in analyticsAddress = Address(TEST_ANALYTICS_HOST, kHttpPort);
    auto bare = [&] { BareExchange(analyticsAddress, hitBytes); };

    std::printf("Exports (steady product state, peers answering at once; registry calls and debugger writes "
                "counted and timed through the DLL's import table), %d samples\n", options.reps);
    const ReportingConfig *config = &product.config;
    auto nothing = [] {};
    auto measure = [&](const std::function<void()> &setup, const std::function<void()> &call) {
        return MeasureExport(options.reps, peers, setup, call, bare);
    };

    // Design counts, for the state above (name, version, client id, label and code stored):
    // the client's construction opens the maker key (create, 1 query, close) and the data key
    // (create, 2 queries for each of the two stored texts, close): 9. Each getter opens the data
    // key afresh: 4 for a stored text, 3 for a missing one.
    PrintExport("fnSendGoogleAnalytics",
                measure(nothing, [&] { dll.sendAnalytics("SCA_BENCH", "ce_bench", config); }), 9 + 4 + 4, summary);
    // The design count is 9 for the construction and three stored texts of 4 calls each, 21 in
    // all.
    PrintExport("fnSendIronSource", measure(nothing, [&] { dll.sendConversion("SCA_BENCH", config); }),
                9 + 4 + 4 + 4, summary);
    // The done mark is deleted before each call, so every sample starts as a first launch. The
    // design count is 9 + 2 + 8 + 1 + 1 = 21.
    PrintExport("fnSendFirstLaunch (first)", measure(ClearFirstLaunch, [&] { dll.sendFirstLaunch(config); }),
                9 + 2 + (4 + 4) + 1 + 1, summary);
    // With no setup, this case takes the registry as the measurement before it left it, so the
    // order of the two matters. The design count is 9 + 3 = 12.
    PrintExport("fnSendFirstLaunch (done)", measure(nothing, [&] { dll.sendFirstLaunch(config); }), 9 + 3, summary);
    // A post is stored before each call, since a successful resend empties the queue. The design
    // count of 29 includes the post's own calls; the empty queue measured next has a design of 12.
    PrintExport("fnSendPendingPosts (1 post)", measure([] { StorePost(1); }, [&] { dll.sendPendingPosts(config); }),
                9 + 1 + 2 + 8 + 8 + 1, summary);
    PrintExport("fnSendPendingPosts (empty)", measure(nothing, [&] { dll.sendPendingPosts(config); }),
                9 + 1 + 1 + 1, summary);

    // One resend of a full queue against as many resends of one post each.
    std::vector<double> batch, singles;
    long long batchCalls = 0, singleCalls = 0;
    size_t batchSent = 0, singleSent = 0;
    bool batchEmptied = true;
    for (int round = 0; round < options.rounds; ++round) {
        // Storing the posts happens outside the timer, here and in the loop of single resends
        // below, so only the resends are compared.
        for (int n = 1; n <= kQueueSize; ++n) StorePost(n);
        ResetTally();
        size_t before = analyticsPeer.Served();
        batch.push_back(TimeOnce([&] { dll.sendPendingPosts(config); }));
        batchSent = analyticsPeer.Served() - before;
        batchCalls = CurrentTally().registry.calls;
        // Posts are subkeys of the data key, so an empty list means that none is left. One round
        // with a leftover is enough to clear the flag for good.
        batchEmptied = batchEmptied && testreg::SubKeys(kDataKey).empty();

        double sum = 0;
        long long calls = 0;
        before = analyticsPeer.Served();
        // This round sends the same number of posts, but pays for opening the client 99 times
        // instead of once. By the design count of 29 for one post, that is 99 x 29 = 2871 registry
        // calls.
        for (int n = 0; n < kQueueSize; ++n) {
            StorePost(1);
            ResetTally();
            sum += TimeOnce([&] { dll.sendPendingPosts(config); });
            calls += CurrentTally().registry.calls;
        }
        singleSent = analyticsPeer.Served() - before;
        singles.push_back(sum);
        // The call and request counts keep the values of the last round, while the times are
        // medians over all rounds.
        singleCalls = calls;
    }
    const double batchMedian = Median(batch), singlesMedian = Median(singles);
    std::printf("Resend of %d queued posts against %d resends of one post, %d rounds\n", kQueueSize, kQueueSize,
                options.rounds);
    std::printf("  one call: %.0f us, %lld registry calls, %zu sent%s | %d calls: %.0f us, %lld registry calls, "
                "%zu sent\n",
                batchMedian, batchCalls, batchSent, batchEmptied ? "" : ", QUEUE NOT EMPTIED", kQueueSize,
                singlesMedian, singleCalls, singleSent);
    // The batch may take at most 1.1 times as long as the single resends of the same round, so a
    // resend whose cost per post grows with the length of the queue would show up here.
    Verdict(PairedRatio(batch, singles), 1.1);
    // The hooks sit in the DLL's import table, so they are taken out while the module is still
    // loaded. The destructor of dll releases it afterwards.
    UnhookImports();
}

// ---- Loading and unloading ----

struct LoadTimes {
    double load;
    double unload;
    double loadRatio;  // against the first DLL, sample by sample
};

// Medians of loading and unloading each DLL, the DLLs in turn.
std::vector<LoadTimes> MeasureLoads(const std::vector<const wchar_t *> &names, int reps) {
    // The figures hold only if nothing else keeps the DLLs loaded. With another reference open,
    // LoadLibraryW would just raise a count and return quickly, so any ReportingModule must be
    // gone before this runs.
    std::vector<std::vector<double>> loads(names.size()), unloads(names.size());
    for (int i = 0; i < reps + 5; ++i) {
        for (size_t k = 0; k < names.size(); ++k) {
            HMODULE module = nullptr;
            const double load = TimeOnce([&] { module = LoadLibraryW(names[k]); });
            const double unload = TimeOnce([&] { FreeLibrary(module); });
            // The first five rounds are a warm-up and are thrown away; the loop runs reps + 5
            // times to make up for them. A failed load gives no sample, as its time is not that of
            // a load.
            if (module == nullptr || i < 5) continue;
            loads[k].push_back(load);
            unloads[k].push_back(unload);
        }
    }
    std::vector<LoadTimes> times;
    // Ratios are taken against the first name, so the caller has to put the reference DLL first.
    // Its own ratio is then 1.
    for (size_t k = 0; k < names.size(); ++k)
        times.push_back({Median(loads[k]), Median(unloads[k]), PairedRatio(loads[k], loads[0])});
    return times;
}

// Loads the DLLs that the module imports and keeps them loaded (they stay for the process).
std::vector<std::string> KeepImportsLoaded(const wchar_t *name) {
    std::vector<std::string> names;
    // The flag maps the DLL without loading its imports or running its entry point. That is enough
    // to read its import table.
    HMODULE module = LoadLibraryExW(name, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) return names;
    auto *base = reinterpret_cast<BYTE *>(module);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The table has no length field: an entry with Name 0 ends it. A directory address of 0 means
    // that there is no table at all, and the loop must then not read an entry.
    for (auto *import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         directory.VirtualAddress != 0 && import->Name != 0; ++import) {
        const char *dll = reinterpret_cast<const char *>(base + import->Name);
        // These references are kept on purpose: as long as they are held, loading the measured DLL
        // only raises the counts of its imports. Names that could not be loaded are left out of
        // the list.
        if (LoadLibraryA(dll) != nullptr) names.push_back(dll);
    }
    // The mapping without resolved imports must go before the timed loads. Otherwise LoadLibraryW
    // would find the module already present and return it as it is, without a real load.
    FreeLibrary(module);
    return names;
}

void RunLoad(const Options &options) {
    // With the default of 200 this gives 400 samples for the warm loads and a quarter of that,
    // 100, for the slower cold ones.
    const int reps = 2 * options.reps;
    std::printf("Load and unload: %ls against %ls (a DLL with no code), %d samples\n", kDllName, kEmptyDllName, reps);
    // Cold: the imports that this process has not loaded yet are loaded and unloaded each time.
    const std::vector<LoadTimes> cold = MeasureLoads({kEmptyDllName, kDllName}, reps / 4);
    std::printf("  imports not loaded before: load %.1f us against %.1f us, unload %.1f us against %.1f us\n",
                cold[1].load, cold[0].load, cold[1].unload, cold[0].unload);
    Verdict(cold[1].loadRatio, 1.2);
    // This cannot be undone within the process, so the cold measurement has to come before it. In
    // the other order both would measure warm loads.
    const std::vector<std::string> kept = KeepImportsLoaded(kDllName);
    std::string list;
    for (const std::string &name : kept) list += (list.empty() ? "" : " ") + name;
    const std::vector<LoadTimes> warm = MeasureLoads({kEmptyDllName, kDllName}, reps);
    std::printf("  imports already loaded (%s): load %.1f us against %.1f us, unload %.1f us against %.1f us\n",
                list.c_str(), warm[1].load, warm[0].load, warm[1].unload, warm[0].unload);
    Verdict(warm[1].loadRatio, 1.2);
}

void RunSize() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file(path, length);
    // The DLL is looked for beside the running program: everything after the last separator is
    // replaced by its name. With no separator, npos + 1 wraps to 0 and the bare name remains.
    file = file.substr(0, file.find_last_of(L"\\/") + 1) + kDllName;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        std::printf("Size: cannot read %ls\n", file.c_str());
        return;
    }
    // The size comes in two 32-bit halves. The high one is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined.
    const unsigned long long bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // 250 KB is 250 * 1024 = 256000 bytes, and a file of exactly that size still meets the target.
    std::printf("Size of %ls: %llu bytes (%.1f KB; target <= 250 KB: %s)\n", kDllName, bytes, bytes / 1024.0,
                bytes <= 250 * 1024 ? "met" : "MISSED");
}

// ---- Growth ----

// The four application exports in turn, calls times in all; false when handles or private bytes
// grew from the baseline taken after a warm-up.
bool RunGrowthCheck(int calls) {
    BenchPeer analyticsPeer(TEST_ANALYTICS_HOST, kHttpPort);
    BenchPeer conversionPeer(TEST_CONVERSION_HOST, kHttpPort);
    ReportingModule dll;
    // A setup failure also returns false, so main ends with 1. A check that could not run must not
    // look like one that found no growth.
    if (!analyticsPeer.Listening() || !conversionPeer.Listening() || !dll.Load()) {
        std::printf("Growth: cannot listen on the endpoint hosts or load %ls\n", kDllName);
        return false;
    }
    Product product;
    Product::StoreSteadyState();
    const ReportingConfig *config = &product.config;
    // The steady state has the first launch done and no post queued, so cases 2 and 3 normally
    // take their short paths, while cases 0 and 1 are the ones that send reports.
    auto call = [&](int i) {
        switch (i % 4) {
        case 0: dll.sendAnalytics("SCA_BENCH", "ce_bench", config); break;
        case 1: dll.sendConversion("SCA_BENCH", config); break;
        case 2: dll.sendFirstLaunch(config); break;
        default: dll.sendPendingPosts(config); break;
        }
    };
    // 400 calls are 100 of each export, which lets caches, heaps and thread pools reach their
    // working size before the baseline is read.
    const int warmUp = 400;
    for (int i = 0; i < warmUp; ++i) call(i);
    const ProcessUsage start = CurrentUsage();
    const size_t servedBefore = analyticsPeer.Served() + conversionPeer.Served();
    ProcessUsage peak = start;
    const long long began = Now();
    for (int i = 0; i < calls; ++i) {
        call(i);
        // The usage is read every 1000 calls, 10 times in the default run of 10000. With fewer
        // than 1000 calls the peak stays at the baseline. The peak is printed only and does not
        // affect the result.
        if ((i + 1) % 1000 == 0) {
            const ProcessUsage now = CurrentUsage();
            peak.handles = std::max(peak.handles, now.handles);
            peak.privateBytes = std::max(peak.privateBytes, now.privateBytes);
        }
    }
    const double seconds = Microseconds(Now() - began) / 1e6;
    const ProcessUsage end = CurrentUsage();
    const size_t served = analyticsPeer.Served() + conversionPeer.Served() - servedBefore;
    // The counts are unsigned, so they are widened to a signed type before subtracting. Going from
    // 103 handles to 100 gives -3 and not a huge number.
    const long long handleGrowth = static_cast<long long>(end.handles) - start.handles;
    const long long byteGrowth = static_cast<long long>(end.privateBytes) - static_cast<long long>(start.privateBytes);
    std::printf("Growth over %d calls of the four exports in turn (after %d warm-up calls; %.1f s, %zu requests "
                "answered)\n",
                calls, warmUp, seconds, served);
    std::printf("  handles %lu -> %lu (peak %lu), private bytes %zu -> %zu (peak %zu): growth %lld handles, "
                "%lld bytes: %s\n",
                start.handles, end.handles, peak.handles, start.privateBytes, end.privateBytes, peak.privateBytes,
                handleGrowth, byteGrowth, handleGrowth <= 0 && byteGrowth <= 0 ? "none" : "GROWTH");
    // No growth at all is tolerated: one more handle or one more committed page fails the check.
    // It also fails if no request was answered, because the sending paths were then not exercised.
    return handleGrowth <= 0 && byteGrowth <= 0 && served > 0;
}

// Loads and unloads the DLL cycles times; false when handles or private bytes grew.
bool RunUnloadGrowthCheck(int cycles) {
    // Twenty untimed cycles let the loader and the heap settle, so what the first loads allocate
    // and keep is already part of the baseline.
    for (int i = 0; i < 20; ++i) FreeLibrary(LoadLibraryW(kDllName));
    const ProcessUsage start = CurrentUsage();
    for (int i = 0; i < cycles; ++i) {
        HMODULE module = LoadLibraryW(kDllName);
        if (module == nullptr) {
            std::printf("Growth: cannot load %ls\n", kDllName);
            return false;
        }
        FreeLibrary(module);
    }
    const ProcessUsage end = CurrentUsage();
    const long long handleGrowth = static_cast<long long>(end.handles) - start.handles;
    const long long byteGrowth = static_cast<long long>(end.privateBytes) - static_cast<long long>(start.privateBytes);
    std::printf("Growth over %d loads and unloads of %ls: handles %lu -> %lu, private bytes %zu -> %zu: growth %lld "
                "handles, %lld bytes: %s\n",
                cycles, kDllName, start.handles, end.handles, start.privateBytes, end.privateBytes, handleGrowth,
                byteGrowth, handleGrowth <= 0 && byteGrowth <= 0 ? "none" : "GROWTH");
    return handleGrowth <= 0 && byteGrowth <= 0;
}

// The figures of the senders and the exports as one table, then the line of the three ratios.
void PrintSummary(const Summary &summary) {
    std::printf("Summary: microseconds; ratio: the median of per-sample ratios to a bare exchange of the same round\n");
    std::printf("| sender or export | median | p10 | p90 | ratio |\n|---|---:|---:|---:|---:|\n");
    for (const Summary::Row &row : summary.rows)
        std::printf("| %s | %.0f | %.0f | %.0f | %.2f%s%s |\n", row.name.c_str(), row.figures.median, row.figures.p10,
                    row.figures.p90, row.figures.ratio, row.note.empty() ? "" : " ", row.note.c_str());
    std::printf("%s\n", summary.lastLine.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    // Exit code 2 marks a wrong command line and sets it apart from the 1 of a growth check that
    // did not pass.
    if (!ParseOptions(argc, argv, &options)) return 2;
    // Without this, a missing DLL or a crash could open a dialog box, and an unattended run would
    // wait for someone to close it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Nothing is buffered, so the lines printed before a crash or a hang are still in the output.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in LF alone: the output is read on Linux
    WSADATA data;
    // The process holds Winsock open from here to the end. Winsock counts its users, so a later
    // start-up and clean-up pair only moves the count, and the bare exchanges need no start-up of
    // their own.
    WSAStartup(MAKEWORD(2, 2), &data);

    bool grew = false;
    Summary summary;
    {
        // The registry writes of the sections in this block have to happen while this object
        // lives. The loads and the size check after the block write nothing to the registry
        // themselves.
        PrivateHkcu hkcu;
        if (!options.growthOnly) {
            RunHttpLayer(options, &summary);
            RunDeadlines(options);
            RunExports(options, &summary);
        }
        // This runs with --growth-only too. It follows the timed sections, which have closed their
        // peers on port 80 by then, so it can listen there itself.
        grew = !RunGrowthCheck(options.calls);
    }
    // The call stands before the "||", so the second check runs and prints its figures even when
    // the first has already failed.
    grew = !RunUnloadGrowthCheck(options.cycles) || grew;
    if (!options.growthOnly) {
        // This must follow the unload check. It leaves the DLL's imports loaded for the rest of
        // the process, and later cycles would no longer load and unload them.
        RunLoad(options);
        RunSize();
        PrintSummary(summary);
    }
    WSACleanup();
    return grew ? 1 : 0;
}
