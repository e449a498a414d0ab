/*
 * Defines video_state on its own and returns it to default values.
 */
#include "windows/video.h"
VideoState video_state;
void video_reset_for_tests() { video_state = VideoState{}; }
