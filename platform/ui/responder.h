#pragma once
// Responders: the objects that can take the focus for keyboard and motion events (views and view controllers).
//
// One responder at a time is the first responder, process-wide. becomeFirstResponder() asks the object
// (canBecomeFirstResponder) and asks the current first responder to give the focus up (canResignFirstResponder);
// the hooks didBecomeFirstResponder()/didResignFirstResponder() let a subclass react (the text field shows and hides
// the keyboard there). Everything here runs on the main thread.

#include <memory>

namespace platform {

class Responder {
public:
    Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder();

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this object the first responder; false when it refuses or the current one will not resign.
    virtual bool becomeFirstResponder();
    // Gives the focus up; false when this object refuses (a responder that is not first answers true).
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // The current first responder, or nullptr.
    static Responder* firstResponder();

protected:
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace platform
