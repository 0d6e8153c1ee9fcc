// The sound at the end of a scheduled run: the file is handed to the desktop's sound
// player program, started directly (posix_spawn with the file as its one argument,
// never through a shell), on a thread of its own, so the user-interface thread keeps
// serving its events while the sound plays. A player that does not end is stopped
// after a time limit, so the run's cycle always ends.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv {

// "paplay", "pw-play" and "aplay": the first one found on the PATH plays.
std::vector<std::string> DefaultSoundPlayers();

class SoundPlayer {
 public:
  // `players`: program names looked up on the PATH, or absolute paths, tried in order.
  explicit SoundPlayer(std::vector<std::string> players = DefaultSoundPlayers(),
                       std::chrono::milliseconds limit = std::chrono::minutes(2));
  // Stops a player still playing and waits for its thread.
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Plays the file (an absolute path of a regular file). `done` is called once, from
  // the player's thread when it has ended, or at once when nothing could be played.
  // True when a player was started.
  bool Play(const std::string& file, std::function<void()> done);

 private:
  void Watch(int pid, std::function<void()> done);

  std::vector<std::string> players_;
  std::chrono::milliseconds limit_;
  std::mutex lock_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace cv
