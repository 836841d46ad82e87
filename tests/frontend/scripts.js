function toggleQuadrelOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var quadrelContainer = document.getElementById('quadrel_container');
    var tolvenPickContainer = document.getElementById('tolvenPick_container');
    var tolvenMarkInput = document.getElementById('tolvenMark_input');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Quadrel') {
            quadrelContainer.classList.remove('hidden');
        } else {
            quadrelContainer.classList.add('hidden');
            tolvenMarkInput.value = "";
        }
    });
}

document.addEventListener('DOMContentLoaded', function () {
    toggleQuadrelOptions();
});
