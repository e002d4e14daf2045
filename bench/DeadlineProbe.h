// Whether a sender keeps its connect and response deadlines, with both shortened, in three cases:
// a listener whose accept queue is full, so that a connect neither completes nor fails; a peer
// that takes the request and stays silent; and a peer that sends its header at once and then its
// body a byte at a time. A guard ends each case after a while (the listener or the peer closes),
// so that a sender that keeps no deadline returns too, late.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/HttpClient.h"

namespace bench {

// Sends one request to the port of the probe's host within the deadlines; true when the whole
// response came. It may outlive the probe when it never returns: it holds its data by value.
using ProbeSend = std::function<bool(unsigned short port, const quorvant::http::Deadlines &deadlines)>;

enum class ProbeCase { Connect, Silent, Dripping };
constexpr int kProbeCases = 3;

struct ProbeOutcome {
    bool measured = false;  // false when the case could not be set up
    bool guarded = false;   // the guard had to end the case
    bool returned = false;  // the send returned, within the last bound after the guard
    bool answered = false;
    double elapsedMs = 0;
};

struct DeadlineProbe {
    quorvant::http::Deadlines deadlines{500, 1000};  // shortened
    unsigned guardMs = 3000;
    unsigned lastBoundMs = 10000;  // after the guard, for the send to return
    unsigned dripIntervalMs = 100;

    // The deadline that the case tests: the connect deadline or the response deadline.
    unsigned DeadlineOf(ProbeCase kind) const {
        return kind == ProbeCase::Connect ? deadlines.connectMs : deadlines.responseMs;
    }
    // Failed, not sooner than the deadline, and not much later.
    bool Kept(ProbeCase kind, const ProbeOutcome &outcome) const;
    bool FailedEarly(ProbeCase kind, const ProbeOutcome &outcome) const;

    // Every case of every sender at once, each on a listener of its own on the host;
    // outcomes[sender][case].
    std::vector<std::vector<ProbeOutcome>> Run(const std::string &host, const std::vector<ProbeSend> &senders) const;
};

}  // namespace bench
