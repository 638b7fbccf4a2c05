#pragma once

// The page helper's side of PageWire.h: what the program ovelle-pages does once Ovelle has
// started it. Nothing of Ovelle's own process calls into this code: Ovelle asks through the
// socket (Scan/PageHelper.h), and the answers come back as bytes.
namespace PageServing {

// Serves as the zygote on `socket`: forks a helper for each fork question, each answering the
// questions that come on the socket handed with it, until `socket` closes. The program's
// whole work; returns its exit status.
int serve(int socket);

} // namespace PageServing
