# The commands a newcomer meets first: help, info, create, new, and undo
# that puts the selection back.
help
help create
help select
! help frobnicate
load scene.vsc
info |world|box
select |world|cam
info
create Mesh rock |world|grp
create Light lamp
create Camera shot |world|set
! create Cube x
! create Mesh rock |world|grp
! create Mesh "bad name"
tree
# Undo and redo restore the selection the command changed.
select |world|grp|a |world|grp|b
delete
selection
undo
selection
select |world|box
duplicate
selection
undo
selection
redo
selection
history
new
tree
count
history
