#pragma once

// A game whose guard was killed runs on with no one holding its lock and no bridge: IsGameRunning
// notices that and has a new guard take the game over, but only when someone asks it. The loss of
// the game bridge's connection is often the only sign of the guard's end the launcher gets, so it
// asks then: at once, a few times over the next seconds (the dying guard's lock may outlive its
// socket for a moment), and then now and then for as long as the game runs with no bridge
// connected (a takeover may be held back for a while, or its guard be killed in turn). A bridge
// that merely restarts leaves the lock held: the looks find a running game, do nothing, and stop
// once the new bridge is connected.
//
// Any thread: the looks run on the worker; a later loss replaces the looks still due.
void WatchForGuardlessGame();
