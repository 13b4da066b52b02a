#pragma once
// rtserve's commands, one file each.
int RunHttp(int argc, char** argv);  // http.cpp: the resource and login-parameter server
int RunGame(int argc, char** argv);  // game.cpp: the game server
