hello world
