// broadcasttime
