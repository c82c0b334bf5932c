// Playback through Qt Multimedia.
// (placeholder bodies until the class is written)
#include "player/AudioPlayer.h"

AudioPlayer::AudioPlayer() {}
AudioPlayer::~AudioPlayer() {}

bool AudioPlayer::Load(const std::wstring&)
{ return false; }

int AudioPlayer::Play()
{ return -1; }

int AudioPlayer::Stop()
{ return -1; }

bool AudioPlayer::IsPlaying() const
{ return false; }

int AudioPlayer::Tell() const
{ return -1; }

int AudioPlayer::Seek(int)
{ return -1; }

void AudioPlayer::SetVolume(double)
{}

bool AudioPlayer::HasPlayableFragments(AudioFile*, int)
{ return false; }

