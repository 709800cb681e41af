# Vesk end to end: this shell is a host; it reaches two reference runtimes
# only through the library (paths, factories, commands, notifications).
load demo.vsc
tree
# `help` lists every command; `help <command>` gives its usage and an example.
help create
# Paths cross runtimes; world matrices chain across the gateway |world|set.
matrix |world|set,/stage/cube
# Select by pattern; the selection knows its closest common ancestor.
select -name c*
selection
# Edits are undoable commands; what the observers heard follows each one.
log on
select |world|box
move 2 3 0
set color 0,1,0
rename crate
undo
# One item in full: kind, transform, attributes, box and world matrix.
info
# Bad input: one line naming the command, the argument and the reason.
! rename cam
! select |world|box,,/stage
# A multi-item edit is one notification batch and one undo step.
select |world|box |world|ball
group props
undo
# Undo puts back the selection the command changed, too.
create Light sun |world
selection
undo
selection
select |world|ball
menu Visibility/Hide
tree |world 1
undo
redo
log off
select |world|cam
camera focalLength 85
map |world|set,/stage/cube
# A generated scene of 100000 nodes, walked through Hierarchy.
generate 100000
count
# A real model: the glTF sample engine (82 unnamed nodes) from assimp-testmodels,
# mounted below the scene, edited and saved as .gltf.
open /usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb engine
select |world|engine,/node0
move 0 10 0
bbox
write engine /tmp/vesk-demo-engine.gltf
