#pragma once

#include <QDebug>

#include <functional>
#include <memory>

namespace SoftwareUpdate {

// A reply that can be given once. Copies share one state: whichever copy answers first
// wins; every later answer is ignored and logged, and a reply whose offer was ended
// (disarmed by the layer) ignores every answer. An empty reply answers nothing.
template <typename... Args>
class OneShot {
public:
    OneShot() = default;
    OneShot(const char* name, std::function<void(Args...)> action)
        : m_state(std::make_shared<State>(State{name, std::move(action), false}))
    {
    }

    void operator()(Args... args) const
    {
        if (!m_state)
            return;
        if (m_state->used) {
            qWarning("Update layer: %s was answered again; the answer is ignored.", m_state->name);
            return;
        }
        m_state->used = true;
        // Moved out first: the action may end the offer that holds this reply.
        std::function<void(Args...)> action = std::move(m_state->action);
        m_state->action = nullptr;
        if (action)
            action(args...);
    }

    // Ends the reply without answering it: later answers do nothing.
    void disarm() const
    {
        if (m_state) {
            m_state->used = true;
            m_state->action = nullptr;
        }
    }

    bool answered() const { return m_state && m_state->used; }
    bool isEmpty() const { return !m_state; }

private:
    struct State {
        const char* name;
        std::function<void(Args...)> action;
        bool used;
    };
    std::shared_ptr<State> m_state;
};

using ChoiceReply = OneShot<int>;        // skip 0, install 1, dismiss 2 (UpdateChoice)
using PermissionReply = OneShot<bool>;   // true: check automatically
using Acknowledgement = OneShot<>;
using Cancellation = OneShot<>;
using RetryTermination = OneShot<bool>; // true: try again now; false: Not Now, or the busy window closed

} // namespace SoftwareUpdate
