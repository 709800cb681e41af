# Output for programs (--json) and for terminals (every byte from a file
# escaped), path patterns, and menu entries on several items.
load hostile.vsc
tree
select |world|raw
attrs
info
attrs --json
tree --json
load scene.vsc
select |world|b* |world|set,/stage/*
selection --json
select -add -name c*
selection
select |world|grp|*
menu Group
undo
matrix --json |world|set,/stage/cube
select |world|box
! menu Ungroup
! menu Nope
! select ||world
! select |world|
! select |world||box
! select -subtree -name box
! save ""
# Typed text that would drive a terminal is escaped where it is printed back.
select |world|box
set s "[2Jcleared"
history
echo "]0;title"
