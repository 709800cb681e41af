# glTF documents mounted below a gateway node of the reference scene: open,
# walk, edit with undo, save; a refused file changes nothing.
load scene.vsc
help open
open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf cams
docs
tree |world|cams
matrix |world|cams,/node1
# World matrices chain across the gateway.
select |world|cams
move 0 0 5
matrix |world|cams,/node1
undo
select |world|cams,/node0
bbox
attrs
map |world|cams,/node1
select |world|cams,/node1
camera
camera focalLength 50
camera
undo
! pivot 1 0 0
menu
rotate 0 90 0
matrix
undo
move 1 2 3
matrix
undo
matrix
rename cam
duplicate
tree |world|cams
undo
undo
tree |world|cams
select |world|cams,/node1
parent |world|cams,/node0
select |world|cams,/node0/node1
parent |world|cams
tree |world|cams
undo
undo
tree |world|cams
select |world|cams,/node0
hide
tree |world|cams
undo
! open /usr/share/assimp/models/glTF2/RecursiveNodes/RecursiveNodes.gltf bad
! open /usr/share/assimp/models/glTF2/MissingBin/BoxTextured.gltf bad
! open /nonexistent/missing.gltf bad
! open ""
! write cams ""
! close nope
docs
selection
tree |world
write cams /tmp/vesk-shell-gltf-transcript.glb
open /tmp/vesk-shell-gltf-transcript.glb again
tree |world|again
! write nope
# Several nodes of a document are deleted in one step (one command of the
# document); the gateway node stays while its document is open.
select |world|cams,/node0 |world|cams,/node2 |world|box
delete
tree |world|cams
history
undo
tree |world|cams
select |world|cams
! delete
! rename cams2
! parent |world|grp
select |world
! ungroup
matrix |world|cams,/node1
# save records each document (its name, node and file) in the scene file,
# and load opens them again; new and generate close every document.
save /tmp/vesk-shell-gltf-transcript.vsc
load /tmp/vesk-shell-gltf-transcript.vsc
docs
tree |world|cams
select |world|cams,/node0
count
# A recorded document whose file is gone: the scenes load, a warning names it,
# and its node stays empty.
load gone.vsc
docs
tree
! select |world|gone,/node0
open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf c2
select |world|c2
duplicate
parent |world|gone
new
docs
tree
count
